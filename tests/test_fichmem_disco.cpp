// Memory files on disk: saving, appending and reading through the Unicode
// library's file operations, and the read-only mapped view of a file.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <climits>

#include <cstring>
#include <string>

// Tests that write or plant real files in a temporary directory, run the library's memory-file
// calls on them and compare the bytes left on disk. Most tests share one rhythm: the fixture
// supplies the directory, a recorder catches the library's reports, and the test checks the
// result, the file's bytes and which conditions were reported. Memory files come in two kinds,
// owned buffers and read-only mapped views, told apart by the mapeo field. A live view bars
// writers, so the order in which views are destroyed matters. Cases that may end or block the
// process run in a child.
#define ZUZIVE_MODULO ZZ_MODULO_FICHMEM
#include "comun/marco.h"
#include "fichmem.h"
#include "fichmem_part.h"
#include "md5.h"
#include "plataforma.h"
#include "rovezer.h"
#include "unicode.h"
#include "vezurev.h"
#include "videruzorado.h"
#include "vxlongpath.h"
#include "base_windows.h"
#include "winfile_unicode.h"
#include "zuzive.h"
#include "zz_test.h"

using zuzive::detail::de_utf8;
using zztest::escribe_fichero;
using zztest::Grabadora;
using zztest::lee_fichero;

namespace {

// Takes the length from longitud, not from a terminator, so zero bytes inside the content are
// compared too. The pointer must not be null, which is why callers assert it first.
std::string bytes_de(const fichmem_t *f) { return std::string(reinterpret_cast<const char *>(f->bitsArchivo), f->longitud); }

// Fixture for the file tests, also reused under other names for the death tests. Each file is
// named relative to tmp_.
class FichmemDisco : public zztest::ConTemporal {
 protected:
  // The string is returned by value, so a pointer from w(...).c_str() lasts only until the end of
  // the full expression. That is enough for an argument; to keep the name longer, store the string
  // first.
  std::u16string w(const std::string &nombre) { return de_utf8(tmp_.en(nombre)); }
};

TEST_F(FichmemDisco, GrabarSobreUnFicheroMasLargoDejaLaLongitudExacta) {
  // The old content is longer than the new on purpose: if saving did not cut the file, 95 of the
  // 100 x's would remain after "corto".
  escribe_fichero(tmp_.en("f"), std::string(100, 'x'));
  fichmem_t *f = fichmem_crea_de_cadena("corto");
  Grabadora g;
  EXPECT_EQ(fichmem_graba_unicode_seguro(w("f").c_str(), f), CIERTO);
  EXPECT_EQ(lee_fichero(tmp_.en("f")), "corto");
  escribe_fichero(tmp_.en("g"), std::string(100, 'x'));
  fichmem_graba_unicode(w("g").c_str(), f);
  EXPECT_EQ(lee_fichero(tmp_.en("g")), "corto");
  EXPECT_EQ(g.cuantos(), 0u);
  fichmem_destruye(&f);
}

TEST_F(FichmemDisco, AnadirDosVecesYDirectorioQueNoExiste) {
  escribe_fichero(tmp_.en("a"), "0123456789");
  fichmem_t *f = fichmem_crea_de_cadena("abcde");
  Grabadora g;
  EXPECT_EQ(fichmem_append_unicode_seguro(w("a").c_str(), f), CIERTO);
  EXPECT_EQ(fichmem_append_unicode_seguro(w("a").c_str(), f), CIERTO);
  // 10 bytes were there and two appends of 5 follow, so the file holds 20 and neither append
  // overwrote the other.
  EXPECT_EQ(lee_fichero(tmp_.en("a")), "0123456789abcdeabcde");
  // Appending to a missing file makes it.
  EXPECT_EQ(fichmem_append_unicode_seguro(w("nuevo").c_str(), f), CIERTO);
  EXPECT_EQ(lee_fichero(tmp_.en("nuevo")), "abcde");
  // These forms do not make missing directories; fichmem_graba does, as a later test shows. The
  // failure comes back only as FALSO, without a report.
  EXPECT_EQ(fichmem_append_unicode_seguro(w("no/existe/a").c_str(), f), FALSO);
  EXPECT_EQ(fichmem_graba_unicode_seguro(w("no/existe/b").c_str(), f), FALSO);
  EXPECT_EQ(g.cuantos(), 0u);
  fichmem_destruye(&f);
}

TEST_F(FichmemDisco, FallosDeEscrituraSinInformeEnLasFormasSeguras) {
  fichmem_t *f = fichmem_crea_de_cadena("datos");
  Grabadora g;
#ifndef _WIN32
  // (a full disk: /dev/full, POSIX only)
  EXPECT_EQ(fichmem_graba_unicode_seguro(u"/dev/full", f), FALSO);
  EXPECT_EQ(fichmem_append_unicode_seguro(u"/dev/full", f), FALSO);
#endif
  EXPECT_EQ(fichmem_graba_unicode_seguro(w("").c_str(), f), FALSO);  // the directory itself
  EXPECT_EQ(g.cuantos(), 0u);
#ifndef _WIN32
  // The plain form leaves the failure to the writer, which reports it.
  fichmem_graba_unicode(u"/dev/full", f);
  // An assertion that stops the test, because the next line indexes the first report.
  ASSERT_EQ(g.cuantos(), 1u);
  EXPECT_NE(g.informes()[0].mensaje.find("/dev/full"), std::string::npos);
  // Clears the recorder so that the count below covers only the missing-directory case, whether or
  // not the /dev/full part was compiled.
  g.limpia();
#endif
  fichmem_graba_unicode(w("no/existe").c_str(), f);
  EXPECT_EQ(g.cuantos(), 1u);
  fichmem_destruye(&f);
}

// A null argument is a caller's mistake and is reported even by the forms that stay quiet about
// disk failures. The reports are read in call order: name, then memory file, then memory file
// again.
TEST_F(FichmemDisco, ComprobacionesAlGrabar) {
  fichmem_t *f = fichmem_crea_de_cadena("x");
  Grabadora g;
  EXPECT_EQ(fichmem_graba_unicode_seguro(nullptr, f), FALSO);
  EXPECT_EQ(fichmem_append_unicode_seguro(w("z").c_str(), nullptr), FALSO);
  fichmem_graba_unicode(w("z").c_str(), nullptr);
  auto v = g.informes();
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].condicion, "(nombreFichero) != NULL");
  EXPECT_EQ(v[1].condicion, "(fichmem) != NULL");
  EXPECT_EQ(v[2].condicion, "(fichmem) != NULL");
  // The null memory file is refused before the file is opened for writing, so no empty file is
  // left behind.
  EXPECT_FALSE(zztest::existe(tmp_.en("z")));
  fichmem_destruye(&f);
}

TEST_F(FichmemDisco, LeerEnteroConCeroFinal) {
  std::string datos = "abc";
  // The zero is added as a character of its own, since a literal appended as a C string would stop
  // at it. The content is 6 bytes: three letters, the zero and two bytes above 127.
  datos += '\0';
  datos += "\xff\x80";
  escribe_fichero(tmp_.en("r"), datos);
  Grabadora g;
  fichmem_t *f = fichmem_lee_unicode_seguro(w("r").c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(bytes_de(f), datos);
  // One zero byte follows the content and is not counted in longitud.
  EXPECT_EQ(f->bitsArchivo[f->longitud], 0);
  // A null mapeo marks an owned buffer, as opposed to a mapped view.
  EXPECT_EQ(f->mapeo, nullptr);
  fichmem_destruye(&f);
  // Missing, empty, a directory: null, and nothing said.
  escribe_fichero(tmp_.en("vacio"), "");
  EXPECT_EQ(fichmem_lee_unicode_seguro(w("falta").c_str()), nullptr);
  EXPECT_EQ(fichmem_lee_unicode_seguro(w("vacio").c_str()), nullptr);
  EXPECT_EQ(fichmem_lee_unicode_seguro(de_utf8(tmp_.ruta()).c_str()), nullptr);
  // Unlike the saving forms, this reader says nothing about a null name either.
  EXPECT_EQ(fichmem_lee_unicode_seguro(nullptr), nullptr);
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(FichmemDisco, NombresNoUtf8LleganAlMismoFichero) {
  ZZ_SOLO_POSIX("names of bytes that are not UTF-8 (Windows names are UTF-16)");
  // A byte that is not UTF-8 survives the wide name (surrogate escape).
  std::string nombre = tmp_.en("n\xe9");
  escribe_fichero(nombre, "latin1");
  // The wide name belongs to the test and is released with widestr_destruye below. If the
  // conversion lost the odd byte, the read would look for another file and give null.
  char16_t *ancho = unicode_convierte_ANSI_a_UNICODE(nombre.c_str());
  fichmem_t *f = fichmem_lee_unicode_seguro(ancho);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(bytes_de(f), "latin1");
  fichmem_destruye(&f);
  widestr_destruye(&ancho);
}

TEST_F(FichmemDisco, VistaMapeadaDeSoloLectura) {
  escribe_fichero(tmp_.en("m"), "0123456789");
  Grabadora g;
  fichmem_t *f = fichmem_crea_virual_de_fichero(w("m").c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->longitud, 10u);
  EXPECT_NE(f->mapeo, nullptr);
  EXPECT_EQ(bytes_de(f), "0123456789");
  // Reads four bytes from offset 6, the characters 6, 7, 8 and 9 (0x36 to 0x39), lowest byte
  // first, which gives 0x39383736. Offset 6 is the last one where four bytes still fit in 10.
  EXPECT_EQ(fichmem_lee_ulong_en_posicion(f, 6), 0x39383736u);
  EXPECT_EQ(g.cuantos(), 0u);

  // Writes are refused with a report, never a fault.
  fichmem_escribe_buffer(f, 0, "zz", 2);
  fichmem_escribe_buffer_u(f, 0, u"z", 1);
  fichmem_escribe_ulong_en_posicion(f, 0, 1);
  // One report for each of the three writers, all with the same condition, and the content below
  // is unchanged.
  EXPECT_EQ(g.cuantos(), 3u);
  for (auto &i : g.informes()) EXPECT_EQ(i.condicion, "fichmem->mapeo == NULL");
  EXPECT_EQ(bytes_de(f), "0123456789");

  // The copy is an owned buffer, writable, released as one.
  fichmem_t *c = fichmem_copia(f);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mapeo, nullptr);
  // Equality goes by content: a view and an owned buffer with the same bytes are equal.
  EXPECT_EQ(fichmem_sonIguales(f, c), CIERTO);
  fichmem_escribe_buffer(c, 0, "zz", 2);
  EXPECT_EQ(bytes_de(c), "zz23456789");
  fichmem_destruye(&c);

  fichmem_destruye(&f);
  // Destroying also sets the caller's pointer to null.
  EXPECT_EQ(f, nullptr);
  // The view is released first, because a mapped file's name cannot be removed on Windows.
  EXPECT_EQ(std::remove(tmp_.en("m").c_str()), 0);
}

// An empty file has no bytes to map, so it gives null just as a missing name, a directory, a
// device or a null name does. None of these is reported.
TEST_F(FichmemDisco, VistaMapeadaNulaSinInforme) {
  escribe_fichero(tmp_.en("vacio"), "");
  Grabadora g;
  EXPECT_EQ(fichmem_crea_virual_de_fichero(w("vacio").c_str()), nullptr);
  EXPECT_EQ(fichmem_crea_virual_de_fichero(w("falta").c_str()), nullptr);
  EXPECT_EQ(fichmem_crea_virual_de_fichero(de_utf8(tmp_.ruta()).c_str()), nullptr);
  // a device, not a file
#ifdef _WIN32
  EXPECT_EQ(fichmem_crea_virual_de_fichero(u"NUL"), nullptr);
#else
  EXPECT_EQ(fichmem_crea_virual_de_fichero(u"/dev/null"), nullptr);
#endif
  EXPECT_EQ(fichmem_crea_virual_de_fichero(nullptr), nullptr);
  EXPECT_EQ(g.cuantos(), 0u);
  // No descriptor is left open: the empty file can go at once.
  EXPECT_EQ(std::remove(tmp_.en("vacio").c_str()), 0);
}

// Body of a child process, started by its name through hijo_ejecuta with the file's path as first
// argument. The exit code carries the answer back: 0 when the save succeeded, 1 when it was
// refused.
ZZ_HIJA(hija_graba_seguro) {
  fichmem_t *f = fichmem_crea_de_cadena("otro proceso");
  int16_t r = fichmem_graba_unicode_seguro(de_utf8(args.at(0)).c_str(), f);
  fichmem_destruye(&f);
  return r == CIERTO ? 0 : 1;
}

// While the view lives, writers through the library are refused (here and
// in other processes) instead of shrinking the file under it; readers are not.
TEST_F(FichmemDisco, VistaMapeadaNiegaLaEscrituraMientrasVive) {
  escribe_fichero(tmp_.en("m"), "0123456789");
  fichmem_t *f = fichmem_crea_virual_de_fichero(w("m").c_str());
  ASSERT_NE(f, nullptr);
  // Any content different from the file's would do: if a refused save got through, the comparison
  // with the ten digits below would show it.
  fichmem_t *otro = fichmem_crea_de_cadena("x");
  Grabadora g;
  EXPECT_EQ(fichmem_graba_unicode_seguro(w("m").c_str(), otro), FALSO);
  EXPECT_EQ(fichmem_append_unicode_seguro(w("m").c_str(), otro), FALSO);
  // Opening for update is refused as well, though it would not cut the file by itself.
  EXPECT_EQ(vxlongpath_wfsopen(w("m").c_str(), u"r+b", 0), nullptr);
  // Checked straight after the failed open, since later calls may replace the last error.
  EXPECT_EQ(GetLastError(), uint32_t(ERROR_SHARING_VIOLATION));
  // Exit code 1 means that the other process was refused too, so the hold is not just a record
  // inside this process.
  EXPECT_EQ(zztest::hijo_ejecuta("hija_graba_seguro", {tmp_.en("m")}), 1);
  EXPECT_EQ(lee_fichero(tmp_.en("m")), "0123456789");
  fichmem_t *leido = fichmem_lee_unicode_seguro(w("m").c_str());
  ASSERT_NE(leido, nullptr);
  EXPECT_EQ(fichmem_sonIguales(leido, f), CIERTO);
  // A second view of the same file may be made: both only read.
  fichmem_t *segunda = fichmem_crea_virual_de_fichero(w("m").c_str());
  EXPECT_NE(segunda, nullptr);
  EXPECT_EQ(g.cuantos(), 0u);
  fichmem_destruye(&segunda);
  fichmem_destruye(&leido);
  EXPECT_EQ(fichmem_graba_unicode_seguro(w("m").c_str(), otro), FALSO);  // the first view still holds it

  // Releasing the last view lifts the hold: the same save that failed above now succeeds here and
  // then in the child, whose text is what remains in the file.
  fichmem_destruye(&f);
  EXPECT_EQ(fichmem_graba_unicode_seguro(w("m").c_str(), otro), CIERTO);
  EXPECT_EQ(zztest::hijo_ejecuta("hija_graba_seguro", {tmp_.en("m")}), 0);
  EXPECT_EQ(lee_fichero(tmp_.en("m")), "otro proceso");
  fichmem_destruye(&otro);
}

// A file open for writing through the library cannot be mapped.
TEST_F(FichmemDisco, NoSeMapeaUnFicheroAbiertoParaEscribir) {
  escribe_fichero(tmp_.en("w"), "abc");
  // Opened for appending so that the content stays as it is; the open stream alone must make the
  // mapping fail.
  FILE *s = vxlongpath_wfsopen(w("w").c_str(), u"ab", 0);
  ASSERT_NE(s, nullptr);
  Grabadora g;
  EXPECT_EQ(fichmem_crea_virual_de_fichero(w("w").c_str()), nullptr);
  EXPECT_EQ(g.cuantos(), 0u);
  // Closing the stream ends the hold, and mapping the same name then works.
  vxstdc_fclose(s);
  fichmem_t *f = fichmem_crea_virual_de_fichero(w("w").c_str());
  EXPECT_NE(f, nullptr);
  fichmem_destruye(&f);
}

// The view stays valid after the name is gone and sees the file's bytes
// as they are on disk.
TEST_F(FichmemDisco, VistaSobreviveAlBorradoDelNombre) {
  ZZ_SOLO_POSIX("removing the name of a file in use (Windows keeps a mapped file's name)");
  // 12305 bytes: three blocks of 4096 and 17 more, so the view's length does not fall on a block
  // boundary.
  std::string grande(3 * 4096 + 17, '\0');
  // Keeps the low byte of i * 7. As 7 is odd, all 256 values appear before the pattern repeats,
  // zeros included.
  for (size_t i = 0; i < grande.size(); ++i) grande[i] = static_cast<char>(i * 7);
  escribe_fichero(tmp_.en("g"), grande);
  fichmem_t *f = fichmem_crea_virual_de_fichero(w("g").c_str());
  ASSERT_NE(f, nullptr);
  // The name goes while the view is alive; the reads below can only come from the mapping.
  ASSERT_EQ(std::remove(tmp_.en("g").c_str()), 0);
  EXPECT_EQ(bytes_de(f), grande);
  // Encoding and decoding read the whole view again, and the result must equal it. The text is
  // released with zuzive_libera_texto, the decoded copy with fichmem_destruye.
  char *b64 = fichmem_convierte_a_cadena_base64(f);
  fichmem_t *vuelta = fichmem_crea_desde_cadena_base64(b64);
  EXPECT_EQ(fichmem_sonIguales(f, vuelta), CIERTO);
  zuzive_libera_texto(&b64);
  fichmem_destruye(&vuelta);
  fichmem_destruye(&f);
}

// ---- through the checked streams ------------------------------------------------

TEST_F(FichmemDisco, GrabaDejaExactamenteLosBytes) {
  escribe_fichero(tmp_.en("f"), std::string(1000, 'x'));
  fichmem_t *f = fichmem_crea_de_cadena("corto");
  Grabadora g;
  fichmem_graba(tmp_.en("f").c_str(), f);
  EXPECT_EQ(lee_fichero(tmp_.en("f")), "corto");
  // A directory on the way that is missing is made (after the opening's
  // pauses, which are not slept here).
  zztest::Dormidas d;
  fichmem_graba(tmp_.en("nuevo/dir/f").c_str(), f);
  EXPECT_EQ(lee_fichero(tmp_.en("nuevo/dir/f")), "corto");
  // Counts only internal errors, so reports of other kinds made while the directory was missing do
  // not fail the test.
  EXPECT_EQ(g.cuantos(zuzive_tipo_informe::ZUZIVE_INFORME_ERROR_INTERNO), 0u);
  fichmem_destruye(&f);
}

// The first memory file is required and the other three are optional. A null counts as a gap only
// when a later one is given, so nulls at the end are silent.
TEST_F(FichmemDisco, GrabaVariosEnOrdenYHuecos) {
  fichmem_t *a = fichmem_crea_de_cadena("ab");
  fichmem_t *b = fichmem_crea_de_cadena("cde");
  fichmem_t *c = fichmem_crea_de_cadena("fghi");
  Grabadora g;
  fichmem_graba_varios(w("t").c_str(), a, b, c, nullptr);
  EXPECT_EQ(lee_fichero(tmp_.en("t")), "abcdefghi");
  fichmem_graba_varios(w("t").c_str(), a, b, nullptr, nullptr);
  EXPECT_EQ(lee_fichero(tmp_.en("t")), "abcde");
  // The same memory file may be passed twice: c, a, b, c gives "fghi" + "ab" + "cde" + "fghi".
  fichmem_graba_varios(w("t").c_str(), c, a, b, c);
  EXPECT_EQ(lee_fichero(tmp_.en("t")), "fghiabcdefghi");
  EXPECT_EQ(g.cuantos(), 0u);
  // Gaps are reported and the given ones written in order all the same.
  fichmem_graba_varios(w("t").c_str(), a, nullptr, b, nullptr);
  EXPECT_EQ(lee_fichero(tmp_.en("t")), "abcde");
  fichmem_graba_varios(w("t").c_str(), a, b, nullptr, c);
  EXPECT_EQ(lee_fichero(tmp_.en("t")), "abcdefghi");
  auto v = g.informes();
  // Two calls, one report each, naming the position of the gap: the second, then the third. The
  // null in fourth place of the first call is not reported.
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].condicion, "(fichmem2) != NULL");
  EXPECT_EQ(v[1].condicion, "(fichmem3) != NULL");
  // Starts the count again, so the four reports below belong to the four calls that follow.
  g.limpia();
  // Without the first memory file or a name nothing is written.
  fichmem_graba_varios(w("t").c_str(), nullptr, b, nullptr, nullptr);
  fichmem_graba_varios(nullptr, a, nullptr, nullptr, nullptr);
  fichmem_graba(nullptr, a);
  fichmem_graba(tmp_.en("t").c_str(), nullptr);
  // Still the content of the last good save: the refused calls did not even empty the existing
  // file.
  EXPECT_EQ(lee_fichero(tmp_.en("t")), "abcdefghi");
  v = g.informes();
  ASSERT_EQ(v.size(), 4u);
  EXPECT_EQ(v[0].condicion, "(fichmem) != NULL");
  EXPECT_EQ(v[1].condicion, "(nombreFichero) != NULL");
  EXPECT_EQ(v[2].condicion, "(nombreFichero) != NULL");
  EXPECT_EQ(v[3].condicion, "(fichmem) != NULL");
  fichmem_destruye(&a);
  fichmem_destruye(&b);
  fichmem_destruye(&c);
}

TEST_F(FichmemDisco, LeeConCeroFinalYNombresDeOchoBitsYAnchos) {
  escribe_fichero(tmp_.en("abc"), "abc");
  Grabadora g;
  fichmem_t *f = fichmem_lee_unicode(w("abc").c_str());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->longitud, 3u);
  // Compares 4 bytes for a length of 3, so the terminator is part of the check.
  EXPECT_EQ(std::memcmp(f->bitsArchivo, "abc", 4), 0);  // with the 0 byte after
  EXPECT_EQ(f->mapeo, nullptr);
  fichmem_destruye(&f);
  // The same file named in 8-bit and in wide form, outside ASCII too.
  std::string datos(70000, '\0');
  // 13 is odd, so the low byte of i * 13 runs through all 256 values; a text conversion of the
  // content on any path would show.
  for (size_t i = 0; i < datos.size(); ++i) datos[i] = static_cast<char>(i * 13);
  for (std::string nombre : {tmp_.en("plano"), tmp_.en("ñandú €"), tmp_.en("né")}) {
    escribe_fichero(nombre, datos);
    fichmem_t *ocho = fichmem_lee(nombre.c_str());
    char16_t *ancho = unicode_convierte_ANSI_a_UNICODE(nombre.c_str());
    fichmem_t *u = fichmem_lee_unicode(ancho);
    fichmem_t *s = fichmem_lee_unicode_seguro(ancho);
    widestr_destruye(&ancho);
    // The wide name is already released here, so stopping at this assertion does not leave it
    // behind.
    ASSERT_TRUE(ocho && u && s) << nombre;
    EXPECT_EQ(bytes_de(ocho), datos);
    EXPECT_EQ(fichmem_sonIguales(ocho, u), CIERTO);
    EXPECT_EQ(fichmem_sonIguales(ocho, s), CIERTO);
    fichmem_destruye(&ocho);
    fichmem_destruye(&u);
    fichmem_destruye(&s);
  }
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(FichmemDisco, LeeVacioOFaltaDaNuloConInforme) {
  escribe_fichero(tmp_.en("vacio"), "");
  // The number of live blocks is compared again at the end: a read that gives null must not leave
  // its memory allocated.
  int64_t vivos = dudaved_bloques_vivos();
  {
    Grabadora g;
    EXPECT_EQ(fichmem_lee_unicode(w("vacio").c_str()), nullptr);
    auto v = g.informes();
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].condicion, "longitud > 0");
    EXPECT_EQ(v[0].modulo, ZZ_MODULO_FICHMEM);
    // The message names the file, so the report can be traced to its path.
    EXPECT_NE(v[0].mensaje.find(tmp_.en("vacio")), std::string::npos);
  }
  {
    Grabadora g;
    EXPECT_EQ(fichmem_lee(tmp_.en("falta").c_str()), nullptr);
    // Looks for the condition among the reports without fixing their number, as a missing file may
    // be reported at more than one step.
    EXPECT_TRUE(g.hay_condicion("longitud > 0"));
  }
  {
    Grabadora g;
    EXPECT_EQ(fichmem_lee(nullptr), nullptr);
    EXPECT_EQ(fichmem_lee_unicode(nullptr), nullptr);
    // One report for each null name.
    EXPECT_EQ(g.cuantos(), 2u);
  }
  EXPECT_EQ(dudaved_bloques_vivos(), vivos);
}

// Saving a memory file to a full disk ends the process with code 4, as
// every write of the checked streams does.
TEST(FichmemDiscoDeathTest, GrabaEnDiscoLlenoTerminaConCodigo4) {
  ZZ_SOLO_POSIX("a full disk through /dev/full");
  fichmem_t *f = fichmem_crea(std::string(100000, 'x').data(), 100000);
  // The block runs in a child process, so the exit it provokes does not stop the test, and the
  // parent still owns f and releases it.
  EXPECT_EXIT(
      {
        Grabadora g;
        fichmem_graba("/dev/full", f);
      },
      ::testing::ExitedWithCode(4), "");
  fichmem_destruye(&f);
}

// Memory files that a small file system only partly takes, the second one
// larger than the stream's buffer: the short write ends the process with
// code 4, never a saved file with its end missing.
using FichmemDiscoLlenoDeathTest = FichmemDisco;
// The first part fits and the second does not: 100 + 67536 = 67636 bytes against a limit of 65536.
// The failure therefore comes after some bytes have already been taken.
TEST_F(FichmemDiscoLlenoDeathTest, GrabaVariosQueCabeEnParteTerminaConCodigo4) {
  ZZ_SOLO_POSIX("a full disk through a size-limited tmpfs mounted for the test");
#ifndef _WIN32
  const std::string punto = tmp_.en("pequeno");
  ASSERT_EQ(mkdir(punto.c_str(), 0700), 0);
  // Mounting needs privileges, so a refusal skips the test. This comes before the memory files are
  // made and leaves nothing to release.
  if (mount("zuzive-pequeno", punto.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << std::strerror(errno);
  fichmem_t *a = fichmem_crea(std::string(100, 'a').data(), 100);
  fichmem_t *b = fichmem_crea(std::string(67536, 'b').data(), 67536);
  const std::u16string nombre = de_utf8(punto + "/v");
  // The exit with 0 after the save tells the cases apart: if the call returned at all, the child
  // would end with 0 instead of 4. The message on the error output is matched as well.
  EXPECT_EXIT(
      {
        fichmem_graba_varios(nombre.c_str(), a, b, nullptr, nullptr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(4), "There is no free space in disk");
  fichmem_destruye(&a);
  fichmem_destruye(&b);
  // A mount outlives the process that made it, so it is undone here. The check above does not stop
  // the test on failure, so this line is still reached.
  umount(punto.c_str());
#endif
}

// ---- the file operations themselves ------------------------------------------

TEST_F(FichmemDisco, WinfileLecturaCortaYTamanyos) {
  escribe_fichero(tmp_.en("t"), "hola");
  winfile_handle h = winfile_abre_fichero_lectura_compartida(w("t").c_str());
  ASSERT_NE(h, nullptr);
  uint64_t tam = 0;
  EXPECT_EQ(winfile_dame_tamanyo_ex(h, &tam), CIERTO);
  EXPECT_EQ(tam, 4u);
  EXPECT_EQ(winfile_dame_tamanyo(h), 4u);
  // Zeroed so that the 4 bytes read are followed by a terminator for the string comparison.
  char b[10] = {};
  uint32_t leidos = 0;
  EXPECT_EQ(winfile_lee(h, b, 10, &leidos), CIERTO);  // the end of the file stops it
  EXPECT_EQ(leidos, 4u);
  EXPECT_STREQ(b, "hola");
  winfile_cierra_fichero(&h);
  EXPECT_EQ(h, nullptr);
  winfile_cierra_fichero(&h);  // closing null again is harmless
  // The 32-bit size has no separate result code: a null handle gives the largest value,
  // 0xFFFFFFFF, as failure.
  EXPECT_EQ(winfile_dame_tamanyo(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(winfile_lee(WINFILE_HANDLE_INVALIDO, b, 1, &leidos), FALSO);
  // A failed opening for writing is recognised by WINFILE_HANDLE_INVALIDO, so callers must compare
  // with that value.
  EXPECT_EQ(winfile_abre_fichero_escritura_seguro(w("no/hay").c_str()), WINFILE_HANDLE_INVALIDO);
}

TEST_F(FichmemDisco, WinfileNoMapeaMasQueElFichero) {
  escribe_fichero(tmp_.en("c"), "abc");
  winfile_handle h = winfile_abre_fichero_lectura(w("c").c_str());
  ASSERT_NE(h, nullptr);
  // The file has 3 bytes: asking for 4096 is refused instead of extending past its end, and so is
  // asking for 0. Only then is the exact size mapped.
  EXPECT_EQ(winfile_crea_mapeo_lectura(h, 4096), nullptr);
  EXPECT_EQ(winfile_crea_mapeo_lectura(h, 0), nullptr);
  winfile_handle m = winfile_crea_mapeo_lectura(h, 3);
  // Closed before the view is made: the mapping does not need the file handle to stay open.
  winfile_cierra_fichero(&h);
  ASSERT_NE(m, nullptr);
  const void *v = winfile_mapea_vista_lectura(m);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::memcmp(v, "abc", 3), 0);
  EXPECT_EQ(winfile_mapea_vista_lectura(m), nullptr);  // one view per mapping
  // An address that is not this mapping's view is refused and leaves the real view in place, so
  // the next call can still release it.
  EXPECT_EQ(winfile_desmapea_vista(m, "abc"), FALSO);
  EXPECT_EQ(winfile_desmapea_vista(m, v), CIERTO);
  winfile_cierra_mapeo(&m);
  EXPECT_EQ(m, nullptr);
}

// A FIFO or a directory where a file is to be read: refused at once (a
// deadline in the child stands for "never returns"), with a report where the
// function reports, and the function's failure result.
using NoFicheroDeathTest = FichmemDisco;

// One row of the table below: a function, the kind of path it gets, the report expected and a call
// that turns its own failure result into a bool. The calls capture nothing, so they convert to
// plain function pointers.
struct NoFichero {
  const char *que;
  bool directorio;  // else a FIFO
  const char *condicion;  // "" for a quiet function
  bool (*llama)(const std::string &ruta);  // true when the answer is the failure result
};

// A plain open of a FIFO blocks until the other end is opened, for reading and writing alike, so
// each function must find out what the path is without waiting. A new function that opens files by
// name can be covered by adding a row.
const NoFichero k_no_ficheros[] = {
    {"md5_fichero", false, "GetFileType(fichero) == FILE_TYPE_DISK",
     [](const std::string &r) {
       char *h = md5_fichero(r.c_str());
       return h == nullptr;
     }},
    {"fichmem_part_enviar_subir_fichero_base64", false, "GetFileType(fichero) == FILE_TYPE_DISK",
     [](const std::string &r) {
       int16_t ultimo = 7;
       return fichmem_part_enviar_subir_fichero_base64(de_utf8(r).c_str(), 0, &ultimo) == nullptr;
     }},
    {"lc_tamanyo_fichero_por_nombre", false, "",
     [](const std::string &r) { return lc_tamanyo_fichero_por_nombre(de_utf8(r).c_str()) == 0.0; }},
    {"f_lc_fopen_modo_escritura (no reader)", false, "",
     [](const std::string &r) {
       // Starts at 7 so that finding FALSO afterwards proves that the function stored its answer.
       int16_t res = 7;
       return f_lc_fopen_modo_escritura(r.c_str(), "wb", FALSO, &res, "prueba (ZUZIVE.DLL)", 1) == nullptr &&
              res == FALSO;
     }},
    {"fichmem_graba_unicode_seguro (no reader)", false, "",
     [](const std::string &r) {
       fichmem_t *m = fichmem_crea("abc", 3);
       // The answer is kept in a variable so that the memory file can be released before
       // returning.
       const bool fallo = fichmem_graba_unicode_seguro(de_utf8(r).c_str(), m) == FALSO;
       fichmem_destruye(&m);
       return fallo;
     }},
    {"fichmem_append_unicode_seguro (no reader)", false, "",
     [](const std::string &r) {
       fichmem_t *m = fichmem_crea("abc", 3);
       const bool fallo = fichmem_append_unicode_seguro(de_utf8(r).c_str(), m) == FALSO;
       fichmem_destruye(&m);
       return fallo;
     }},
    {"f_lc_fopen_un_solo_intento_u", false, "",
     [](const std::string &r) {
       FILE *f = f_lc_fopen_un_solo_intento_u(de_utf8(r).c_str(), u"wb", "prueba (ZUZIVE.DLL)", 1);
       return f == nullptr;
     }},
    {"fichmem_lee", true, "(atributos.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0",
     [](const std::string &r) { return fichmem_lee(r.c_str()) == nullptr; }},
    {"fichmem_lee_unicode", true, "(atributos.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0",
     [](const std::string &r) { return fichmem_lee_unicode(de_utf8(r).c_str()) == nullptr; }},
};

TEST_F(NoFicheroDeathTest, UnaFifoOUnDirectorioNoSeLeeComoFichero) {
  ZZ_SOLO_POSIX("a FIFO (mkfifo) in the file system");
#ifndef _WIN32
  const std::string fifo = tmp_.en("tubo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string dir = tmp_.en("dir");
  ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
  for (const NoFichero &c : k_no_ficheros) {
    // Each row runs in its own child. If the call blocks, the alarm's signal ends the child after
    // 10 seconds, which is not an exit with 0, so the row fails instead of hanging the run. Exit 0
    // needs both the failure result and the expected report, or no report at all when condicion is
    // empty.
    EXPECT_EXIT(
        {
          alarm(10);
          Grabadora g;
          const bool fallo = c.llama(c.directorio ? dir : fifo);
          const bool informe = *c.condicion ? g.hay_condicion(c.condicion) : g.cuantos() == 0;
          std::exit(fallo && informe ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << c.que;
  }
#endif
}

// Every member over the file layer reaches a name longer than the system's
// path limit, as the stream members do.
TEST_F(FichmemDisco, NombresMasLargosQueElLimiteDelSistema) {
  ZZ_SOLO_POSIX("names past PATH_MAX, checked by a walk of O_PATH descriptors");
#ifndef _WIN32
  std::string dir = tmp_.en("largo");
  // Each step adds 201 characters: the slash, 199 equal letters and a d. 25 steps make 5025, past
  // the usual PATH_MAX of 4096, while every single component stays at 200, under the usual limit
  // of 255.
  for (int i = 0; i < 25; ++i) dir += "/" + std::string(199, static_cast<char>('a' + i % 26)) + "d";
  const std::string ruta = dir + "/f.bin";
  ASSERT_GT(ruta.size(), static_cast<size_t>(PATH_MAX));
  const std::u16string n = de_utf8(ruta);
  ASSERT_EQ(cdir_crea_directorios_fichero_UNICODE(n.c_str()), CIERTO);
  // The system would refuse the whole path in one call, so the directory is reached piece by piece
  // and its descriptor kept for the checks.
  const int dfd = zztest::abre_dir_por_partes(dir);
  ASSERT_GE(dfd, 0);
  // Reads the file through the directory's descriptor and its short name, without the library, so
  // the check does not depend on the code being tested. A file that cannot be opened gives a text
  // that matches no expected content.
  auto contenido = [&] {
    std::string s;
    int fd = ::openat(dfd, "f.bin", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string("(missing)");
    char b[64];
    ssize_t r;
    while ((r = ::read(fd, b, sizeof b)) > 0) s.append(b, static_cast<size_t>(r));
    ::close(fd);
    return s;
  };
  Grabadora g;
  fichmem_t *m = fichmem_crea("abcdef", 6);
  EXPECT_EQ(fichmem_graba_unicode_seguro(n.c_str(), m), CIERTO);
  EXPECT_EQ(contenido(), "abcdef");
  EXPECT_EQ(fichmem_append_unicode_seguro(n.c_str(), m), CIERTO);
  EXPECT_EQ(contenido(), "abcdefabcdef");
  fichmem_t *l = fichmem_lee_unicode_seguro(n.c_str());
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(bytes_de(l), "abcdefabcdef");
  fichmem_destruye(&l);
  fichmem_t *v = fichmem_crea_virual_de_fichero(n.c_str());
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(bytes_de(v), "abcdefabcdef");
  // The view must go before the next save, which would be refused while it lives.
  fichmem_destruye(&v);
  fichmem_graba_unicode(n.c_str(), m);
  // Back from 12 bytes to 6: the plain form also replaces the whole content under a long name.
  EXPECT_EQ(contenido(), "abcdef");
  // QUJD is base64 for ABC. With 0 as last argument the 6 bytes there are replaced; with 1, below,
  // REVG (DEF) is added after them.
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(n.c_str(), u"QUJD", 0), CIERTO);
  EXPECT_EQ(contenido(), "ABC");
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(n.c_str(), u"REVG", 1), CIERTO);
  EXPECT_EQ(contenido(), "ABCDEF");
  EXPECT_EQ(g.cuantos(), 0u);
  fichmem_destruye(&m);
  ::close(dfd);
  // Removed piece by piece for the same reason, and only after the descriptor into the tree is
  // closed.
  zztest::borra_por_partes(AT_FDCWD, tmp_.en("largo").c_str());
  EXPECT_FALSE(zztest::existe(tmp_.en("largo")));
#endif
}

}  // namespace

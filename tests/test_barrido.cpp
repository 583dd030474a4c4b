// Bad input across the whole C interface: null pointers, zero lengths,
// out-of-range positions and invalid texts. Every call must return its
// neutral result, report where its contract says so, and never crash.
#include <cctype>
#include <cstring>
#include <functional>
#include <string>

#include "fichmem.h"
#include "fichmem_part.h"
#include "md5.h"
#include "multiinst.h"
#include "safemutex.h"
#include "sha1.h"
#include "vxhash.h"
#include "vxmutex.h"
#include "zuzive.h"
#include "zz_test.h"

namespace {

// Runs a table of bad calls against the C interface, one gtest case per row. A row pairs a label
// with a lambda that makes the call and judges its result, and a flag saying whether a report is
// due. The parameterised test receives a row's index, starts a recorder, runs the lambda and then
// compares the number of recorded reports with the flag. Small helpers build valid memory files
// for the rows that need one, and release results that should have been null. The label ends up
// both in the failure text and, cleaned of punctuation, in the test name.
struct Caso {
  const char *nombre;
  // True asks for at least one report, not exactly one, so a call that reports at several levels
  // still passes. False is strict: a single report fails the row.
  bool informa;                 // a report is due (false: none may come)
  // For functions whose result is void or not looked at, the lambda just returns true; such a row
  // then rests on the report count and on the call coming back at all.
  std::function<bool()> llama;  // true when the result is the neutral one
};

// The length leaves out the terminating zero, so "abcde" becomes five bytes at positions 0 to 4.
// The out-of-range rows rely on that exact size. The caller owns the result and must destroy it.
fichmem_t *i_fm(const char *s) { return fichmem_crea(s, std::strlen(s)); }

// Judges a call that should have produced no memory file. It runs inside the row's lambda while
// the recorder is active, so a report made by the release would be counted as well.
bool i_sin_fichmem(fichmem_t *f) {
  // Compared before the release, because fichmem_destruye receives the address of f and could
  // change it.
  bool nulo = f == nullptr;
  fichmem_destruye(&f);
  return nulo;
}

// Text counterpart of i_sin_fichmem. The hash rows that allow no report also pass through here, so
// they additionally require that releasing a pointer that holds null stays silent.
bool i_sin_texto(char *t) {
  bool nulo = t == nullptr;
  zuzive_libera_texto(&t);
  return nulo;
}

// Rows are found by position, and the position is part of the test name, so inserting one
// renumbers those after it. Besides nulls there are malformed texts: "Zg=" has three characters
// where padded base64 comes in groups of four, "abc" has an odd number of hexadecimal digits, and
// "Zm9v!A==" contains a character outside the base64 alphabet.
const Caso k_casos[] = {
    // ---- frame and registry
    {"zuzive_libera(NULL)", true, [] { zuzive_libera(nullptr); return true; }},
    {"zuzive_libera_texto(NULL)", true, [] { zuzive_libera_texto(nullptr); return true; }},
    {"zuzive_comprobar_fichero_no_esta_abierto(NULL)", true,
     [] { zuzive_comprobar_fichero_no_esta_abierto(nullptr); return true; }},
    {"zuzive_reset_lecturas_trapables sin set", true,
     [] { zuzive_reset_lecturas_trapables(); zuzive_set_lecturas_trapables(); return true; }},

    // ---- opening and disks
    {"f_lc_fopen_un_solo_intento_u(NULL)", true,
     [] { return f_lc_fopen_un_solo_intento_u(nullptr, u"rb", "barrido", __LINE__) == nullptr; }},
    {"f_lc_fopen_un_solo_intento_u(modo NULL)", true,
     [] { return f_lc_fopen_un_solo_intento_u(u"x", nullptr, "barrido", __LINE__) == nullptr; }},
    {"f_lc_fopen_seguro(NULL)", true,
     [] { return f_lc_fopen_seguro(nullptr, u"rb", "barrido", __LINE__) == nullptr; }},
    {"f_lc_fopen_modo_escritura_u(resultado NULL)", true,
     [] { return f_lc_fopen_modo_escritura_u(nullptr, u"wb", CIERTO, nullptr, "barrido", __LINE__) == nullptr; }},
    {"f_lc_fopen_en_varios_intentos_u(NULL)", true,
     [] { return f_lc_fopen_en_varios_intentos_u(nullptr, nullptr, "barrido", __LINE__) == nullptr; }},
    {"lc_getdiskfree(NULL...)", true,
     [] { return lc_getdiskfree(0, nullptr, nullptr, nullptr, nullptr) == 0; }},
    {"lc_getdiskfreefrompath_Ex_u(NULL...)", true,
     [] { return lc_getdiskfreefrompath_Ex_u(nullptr, nullptr, nullptr, nullptr) == FALSO; }},

    // ---- reading, writing, positioning, closing
    {"f_lc_fread(stream NULL)", true, [] {
       // A real buffer, so that the missing stream is the only thing wrong with the call.
       char b[4];
       f_lc_fread(b, 1, 4, nullptr, "barrido", __LINE__);
       return true;
     }},
    {"f_lc_fread(buffer NULL)", true, [] {
       // A real stream this time, leaving the null buffer as the only fault.
       FILE *f = tmpfile();
       f_lc_fread(nullptr, 1, 4, f, "barrido", __LINE__);
       // Closed with the C runtime's fclose, since the stream came from tmpfile and not from one
       // of the library's open functions.
       fclose(f);
       return true;
     }},
    {"f_lc_fread_sin_error(stream NULL)", false,
     [] { char b[4]; return f_lc_fread_sin_error(b, 1, 4, nullptr) == 0; }},
    {"f_lc_fread_ansi_ascii(NULL)", true, [] {
       f_lc_fread_ansi_ascii(nullptr, 1, 4, nullptr, 0, 0, "barrido", __LINE__);
       return true;
     }},
    {"lc_fgetws(NULL)", true, [] { return lc_fgetws(nullptr, 10, nullptr) == nullptr; }},
    {"f_lc_fwrite(stream NULL)", true, [] { f_lc_fwrite("ab", 1, 2, nullptr, "barrido", __LINE__); return true; }},
    {"f_lc_fwrite(buffer NULL)", true, [] {
       // Same arrangement as the read with a null buffer: the stream is valid and only the source
       // of the two bytes is missing.
       FILE *f = tmpfile();
       f_lc_fwrite(nullptr, 1, 2, f, "barrido", __LINE__);
       fclose(f);
       return true;
     }},
    {"f_lc_fwrite_sin_errores(stream NULL)", false, [] { return f_lc_fwrite_sin_errores("ab", 1, 2, nullptr) == 0; }},
    {"lc_error_leyendo_fichero(NULL)", true, [] { lc_error_leyendo_fichero(nullptr); return true; }},
    {"lc_fseek(NULL)", true, [] { lc_fseek(nullptr, 0, SEEK_SET); return true; }},
    // Quiet about a failed seek, not about a missing stream.
    {"lc_fseek_sin_error(NULL)", true, [] { return lc_fseek_sin_error(nullptr, 0, SEEK_SET) != 0; }},
    {"lc_ftell(NULL)", true, [] { return lc_ftell(nullptr) == -1; }},
    {"zuzive_ftell_i64(NULL)", true, [] { return zuzive_ftell_i64(nullptr) == -1; }},
    {"cdir_longitud_fichero_u(NULL)", true, [] { return cdir_longitud_fichero_u(nullptr) == 0; }},
    {"cdir_longitud64_fichero_u(NULL)", true, [] { return cdir_longitud64_fichero_u(nullptr) == 0; }},
    {"cdir_longitud_fichero_seguro_u(NULL, NULL)", true,
     [] { return cdir_longitud_fichero_seguro_u(nullptr, nullptr) == FALSO; }},
    {"cdir_longitud_fichero_puntero(NULL)", true, [] { return cdir_longitud_fichero_puntero(nullptr) <= 0; }},
    {"cdir_cambia_longitud_fichero64(NULL)", true, [] { cdir_cambia_longitud_fichero64(nullptr, 5); return true; }},
    {"lc_tamanyo_fichero(NULL)", true, [] { return lc_tamanyo_fichero(nullptr) == -1.0; }},
    {"lc_tamanyo_fichero_por_nombre(NULL)", false, [] { return lc_tamanyo_fichero_por_nombre(nullptr) == 0; }},
    {"lc_fclose(NULL)", true, [] { lc_fclose(nullptr); return true; }},
    {"lc_bloquea_zona_fichero(NULL)", true, [] { return lc_bloquea_zona_fichero(nullptr, 0, SEEK_SET, 10) == 0; }},
    {"lc_desbloquea_zona_fichero(NULL)", true,
     [] { return lc_desbloquea_zona_fichero(nullptr, 0, SEEK_SET, 10) == 0; }},
    {"lc_bloquea_zona_fichero(bytes negativos)", false, [] {
       // The stream is valid here, unlike in the two rows before it, which is why the expectation
       // differs: a negative count is refused with 0 but without a report.
       FILE *f = tmpfile();
       // The result is kept in a variable so that the stream can be closed before the lambda
       // returns.
       int r = lc_bloquea_zona_fichero(f, 0, SEEK_SET, -5);
       fclose(f);
       return r == 0;
     }},

    // ---- memory files
    {"fichmem_crea(NULL, 5)", true, [] { return i_sin_fichmem(fichmem_crea(nullptr, 5)); }},
    {"fichmem_crea_de_cadena(NULL)", true, [] { return i_sin_fichmem(fichmem_crea_de_cadena(nullptr)); }},
    {"fichmem_crea_desde_cadena(NULL)", true, [] { return i_sin_fichmem(fichmem_crea_desde_cadena(nullptr)); }},
    {"fichmem_crea_desde_cadena_base64(\"Zg=\")", true,
     [] { return i_sin_fichmem(fichmem_crea_desde_cadena_base64("Zg=")); }},
    {"fichmem_crea_desde_cadena_hexadecimal(\"abc\")", true,
     [] { return i_sin_fichmem(fichmem_crea_desde_cadena_hexadecimal("abc")); }},
    {"fichmem_crea_original(NULL)", true, [] { return i_sin_fichmem(fichmem_crea_original(nullptr, 3)); }},
    {"fichmem_copia(NULL)", true, [] { return i_sin_fichmem(fichmem_copia(nullptr)); }},
    {"fichmem_copia_contenido(NULL)", true, [] { return fichmem_copia_contenido(nullptr) == nullptr; }},
    {"fichmem_convierte_a_cadena_base64(NULL)", true,
     [] { return i_sin_texto(fichmem_convierte_a_cadena_base64(nullptr)); }},
    {"fichmem_destruye(NULL)", true, [] { fichmem_destruye(nullptr); return true; }},
    {"fichmem_lee_ulong_en_posicion fuera", true, [] {
       fichmem_t *f = i_fm("abcde");
       // Position 2 itself exists, but the fourth byte would be at 5, one past the end. A partial
       // value built from "cde" would not be zero, so the check also rules that out.
       uint32_t v = fichmem_lee_ulong_en_posicion(f, 2);  // needs bytes 2..5
       fichmem_destruye(&f);
       return v == 0;
     }},
    {"fichmem_lee_ushort_en_posicion fuera", true, [] {
       fichmem_t *f = i_fm("ab");
       // The largest 32-bit position: adding the two bytes to read wraps round to 1 in 32-bit
       // arithmetic, which would look as if it fitted in a file of two bytes. A bounds check has
       // to avoid that sum.
       uint16_t v = fichmem_lee_ushort_en_posicion(f, 0xFFFFFFFFu);
       fichmem_destruye(&f);
       return v == 0;
     }},
    {"fichmem_escribe_buffer fuera", true, [] {
       fichmem_t *f = i_fm("abc");
       // Three bytes from position 2 would cover 2 to 4, and only 2 lies inside the file. The
       // write must be refused whole: writing just the part that fits would leave "abx".
       fichmem_escribe_buffer(f, 2, "xyz", 3);
       // One byte more than is read, and zero-filled, so the text is still terminated when it is
       // turned into a std::string.
       char c[4] = {};
       fichmem_lee_buffer(f, 0, c, 3);
       fichmem_destruye(&f);
       return std::string(c) == "abc";
     }},
    {"fichmem_lee_buffer(buffer NULL)", true, [] {
       fichmem_t *f = i_fm("abc");
       // The range 0 to 1 is valid, so the report can only be due to the null destination.
       fichmem_lee_buffer(f, 0, nullptr, 2);
       fichmem_destruye(&f);
       return true;
     }},
    {"fichmem_sonIguales(NULL, NULL)", true, [] { return fichmem_sonIguales(nullptr, nullptr) == FALSO; }},
    {"fichmem_calcula_crc32(NULL)", true, [] { return fichmem_calcula_crc32(nullptr) == 0; }},
    {"fichmem_lee_unicode_seguro(NULL)", true, [] { return i_sin_fichmem(fichmem_lee_unicode_seguro(nullptr)); }},
    {"fichmem_crea_virual_de_fichero(NULL)", true,
     [] { return i_sin_fichmem(fichmem_crea_virual_de_fichero(nullptr)); }},
    {"fichmem_graba_unicode_seguro(NULL, NULL)", true,
     [] { return fichmem_graba_unicode_seguro(nullptr, nullptr) == FALSO; }},
    {"fichmem_dame_posicion_buffer_variable(NULL...)", true, [] {
       return fichmem_dame_posicion_buffer_variable(nullptr, nullptr, 0, nullptr, 0, nullptr, nullptr) == FALSO;
     }},
    {"fichmem_dame_posicion_buffer_constante_u(NULL...)", true, [] {
       return fichmem_dame_posicion_buffer_constante_u(nullptr, nullptr, nullptr, 0, nullptr) == FALSO;
     }},
    {"fichmem_registra_atexit_contenido(NULL)", true, [] { fichmem_registra_atexit_contenido(nullptr); return true; }},

    // ---- chunked transfer
    {"fichmem_part_crea(NULL)", true, [] { return fichmem_part_crea(nullptr) == nullptr; }},
    {"fichmem_part_crea_de_parte_base64(NULL)", true, [] { return fichmem_part_crea_de_parte_base64(nullptr) == nullptr; }},
    {"fichmem_part_crea_de_parte_base64(corrupta)", true,
     [] { return fichmem_part_crea_de_parte_base64(u"Zm9v!A==") == nullptr; }},
    {"fichmem_part_dame_parte_base64(NULL)", true,
     [] { return i_sin_texto(fichmem_part_dame_parte_base64(nullptr, 0, nullptr)); }},
    {"fichmem_part_dame_numero_partes(NULL)", true, [] { return fichmem_part_dame_numero_partes(nullptr) == 0; }},
    {"fichmem_part_destruye(NULL)", true, [] { fichmem_part_destruye(nullptr); return true; }},
    {"fichmem_part_cambia_tamanyo_bloque(0)", true, [] { fichmem_part_cambia_tamanyo_bloque(0); return true; }},
    {"fichmem_part_numero_partes(NULL)", true, [] { return fichmem_part_numero_partes(nullptr) == 0; }},
    {"fichmem_part_enviar_subir_fichero_base64(NULL)", true,
     [] { return i_sin_texto(fichmem_part_enviar_subir_fichero_base64(nullptr, 0, nullptr)); }},
    {"fichmem_part_recibe_subir_fichero_base64(NULL)", true,
     [] { return fichmem_part_recibe_subir_fichero_base64(nullptr, nullptr, 0) == FALSO; }},

    // ---- hashes (an empty or missing input gives null without a report)
    {"vxhash_calcula_crc32(NULL, 10)", true, [] { return vxhash_calcula_crc32(nullptr, 10) == 0; }},
    {"vxhash_calcula_JenkinsOAAT32(NULL, 10)", true, [] { return vxhash_calcula_JenkinsOAAT32(nullptr, 10) == 0; }},
    {"vxhash_sha256(NULL)", false, [] { return i_sin_texto(vxhash_sha256(nullptr)); }},
    {"vxhash_sha256_hmac(NULL...)", false, [] { return i_sin_texto(vxhash_sha256_hmac(nullptr, 0, nullptr)); }},
    {"vxhash_calcula_hash_seguridad(NULL...)", false,
     [] { return i_sin_texto(vxhash_calcula_hash_seguridad(0, nullptr, nullptr)); }},
    {"md5_str(NULL)", true, [] { return i_sin_texto(md5_str(nullptr)); }},
    {"sha1_generar_sha1(NULL)", true, [] { return i_sin_texto(sha1_generar_sha1(nullptr)); }},
    {"sha1_generar_hmacsha1(NULL, NULL)", true, [] { return i_sin_texto(sha1_generar_hmacsha1(nullptr, nullptr)); }},
    {"sha1_generar_hmacsha1_raw(NULL, NULL)", true,
     [] { return i_sin_fichmem(sha1_generar_hmacsha1_raw(nullptr, nullptr)); }},

    // ---- synchronisation
    {"vxmutex_crea_u(NULL)", true, [] {
       vxmutex_t *m = vxmutex_crea_u(nullptr);
       // Taken before the destroy call, which gets the address of m. Destroying matters only if a
       // mutex was created against expectation.
       bool nulo = m == nullptr;
       vxmutex_destruye(&m);
       return nulo;
     }},
    {"vxmutex_crea_entre_aplicaciones_u(NULL)", true, [] {
       vxmutex_t *m = vxmutex_crea_entre_aplicaciones_u(nullptr);
       bool nulo = m == nullptr;
       vxmutex_destruye(&m);
       return nulo;
     }},
    {"vxmutex_entra(NULL)", true, [] { vxmutex_entra(nullptr); return true; }},
    {"vxmutex_se_entra(NULL)", true, [] { return vxmutex_se_entra(nullptr) == FALSO; }},
    {"vxmutex_sal(NULL)", true, [] { vxmutex_sal(nullptr); return true; }},
    {"vxmutex_destruye(NULL)", true, [] { vxmutex_destruye(nullptr); return true; }},
    {"vxmutex_entra_creando_entre_aplicaciones_si_es_necesario(NULL)", true,
     [] { vxmutex_entra_creando_entre_aplicaciones_si_es_necesario(nullptr, nullptr); return true; }},
    {"safemutex_crea_global(NULL)", true, [] { return safemutex_crea_global(nullptr) == nullptr; }},
    {"safemutex_conecta_a_global(NULL, NULL)", true,
     [] { return safemutex_conecta_a_global(nullptr, nullptr) == FALSO; }},
    {"safemutex_entra(NULL)", true, [] { safemutex_entra(nullptr, 1); return true; }},
    {"safemutex_sal(NULL)", true, [] { safemutex_sal(nullptr, 1); return true; }},
    {"safemutex_destruye(NULL)", true, [] { safemutex_destruye(nullptr); return true; }},
    {"multiinst_es_posible_acceso_recurso(NULL)", true,
     [] { return multiinst_es_posible_acceso_recurso(nullptr, 0) == FALSO; }},
    {"multiinst_iniciar_acceso_recurso_si_es_posible(NULL...)", true,
     [] { multiinst_iniciar_acceso_recurso_si_es_posible(nullptr, 0, nullptr, nullptr); return true; }},
    {"multiinst_finalizar_acceso_recurso(NULL)", true, [] { multiinst_finalizar_acceso_recurso(nullptr); return true; }},
};

// The parameter is an index into k_casos instead of a Caso, so the test body and the name
// generator can both look up the same row from a plain number.
class Barrido : public zztest::ConTemporal, public testing::WithParamInterface<size_t> {};

TEST_P(Barrido, DevuelveLoNeutroEInforma) {
  const Caso &c = k_casos[GetParam()];
  // Must exist before the call, or the reports it makes would not be counted.
  zztest::Grabadora g;
  zztest::Dormidas d;
  // EXPECT and not ASSERT: after a wrong result the report count is still checked, so one run
  // shows both faults.
  EXPECT_TRUE(c.llama()) << c.nombre;
  if (c.informa) {
    EXPECT_GE(g.cuantos(), 1u) << c.nombre;
  } else {
    EXPECT_EQ(g.cuantos(), 0u) << c.nombre;
  }
}

// The upper bound is computed from the array, so a new row becomes a test without further changes.
INSTANTIATE_TEST_SUITE_P(InterfazC, Barrido, testing::Range<size_t>(0, sizeof k_casos / sizeof k_casos[0]),
                         [](const testing::TestParamInfo<size_t> &i) {
                           std::string n;
                           // gtest accepts only letters, digits and underscores in these names.
                           // The cast is needed because isalnum is undefined for negative char
                           // values.
                           for (const char *p = k_casos[i.param].nombre; *p; ++p)
                             n.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
                           // The index keeps names unique even when two labels clean up to the
                           // same text. Row 0, "zuzive_libera(NULL)", becomes
                           // "0_zuzive_libera_NULL_".
                           return std::to_string(i.param) + "_" + n;
                         });

}  // namespace

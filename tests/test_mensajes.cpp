// The message catalogue as data (every record, slot and text) and the two
// vazavere lookups that hand a message's text to the reporting code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "idioma_textos.h"
#include "messages/mensajes.h"
#include "rivuzeve.h"
#include "unicode.h"
#include "vazavere.h"
#include "winfile_unicode.h"
#include "zuzive_soporte.h"
#include "zz_test.h"

namespace {

using std::u16string_view;

// One row of expected data per message. `rellena` is the library function that fills the record,
// and `fichero` and `linea` are compared with the fields it writes. `sin_fichero` is checked
// against the Spanish text and also decides in `fuente` which slot 6 text is expected.
struct CasoMensaje {
  int32_t id;
  msglocal_rellena_t rellena;
  const char *fichero;
  int32_t linea;
  bool sin_fichero;  // the Spanish text never says "fichero"
  const char16_t *es;
  const char16_t *en;
};

// Row order matters: the catalogue test compares this table with `k_catalogo` index by index. The
// file name matters too, since `busqueda_de` picks the lookup from it.
const CasoMensaje k_casos[] = {
    {53986, msg_53986, "zuzive.msg", 4, true, u"<53986>Error al Acceder al Recurso de Red: %s",
     u"<53986>Error accessing network resource: %s"},
    {53987, msg_53987, "zuzive.msg", 51, true, u"<53987>No queda espacio libre en el disco %c",
     u"<53987>There is no free space in disk %c"},
    {53988, msg_53988, "zuzive.msg", 98, false,
     u"<53988>Error ABRIENDO fichero %s para %s (módulo:%s, línea:%d)",
     u"<53988>Error OPENING file %s to %s (module:%s, line:%d)"},
    {53989, msg_53989, "zuzive.msg", 147, false,
     u"<53989>Error de POSICIONAMIENTO en offset %d (%d) en fichero %s",
     u"<53989>Error in POSITIONING in offset %d (%d) in file %s"},
    {53990, msg_53990, "zuzive.msg", 194, false,
     u"<53990>Error LEYENDO %d elementos de tamaño %d en fichero %s a NULL (módulo:%s, línea:%d)",
     u"<53990>Error READING %d elements of size %d in file %s to NULL (module:%s, line:%d)"},
    {53991, msg_53991, "zuzive.msg", 258, false,
     u"<53991>Error LEYENDO %d elementos de tamaño %d en fichero %s (%d leídos) (módulo:%s, línea:%d)",
     u"<53991>Error READING %d elements of size %d in file %s (%d read) (module:%s, line:%d)"},
    {53992, msg_53992, "zuzive.msg", 324, false,
     u"<53992>Error ESCRIBIENDO %d elementos de tamaño %d en fichero %s de NULL (módulo:%s, línea:%d)",
     u"<53992>Error WRITING %d elements of size %d in file %s from NULL (module:%s, line:%d)"},
    {53993, msg_53993, "zuzive.msg", 388, false,
     u"<53993>Error ESCRIBIENDO %d elementos de tamaño %d en fichero %s (módulo:%s, línea:%d)",
     u"<53993>Error WRITING %d elements of size %d in file %s (module:%s, line:%d)"},
    {53994, msg_53994, "zuzive.msg", 440, false, u"<53994>Error CERRANDO fichero",
     u"<53994>Error CLOSING file"},
    {53995, msg_53995, "ficheros.msg", 52, false, u"<53995>Error leyendo fichero",
     u"<53995>Error reading file"},
    {53996, msg_53996, "zuzive.msg", 488, false, u"<53996>Error escribiendo en fichero",
     u"<53996>Error writing in file"},
    {53997, msg_53997, "zuzive.msg", 526, false, u"<53997>Error en la posición del fichero",
     u"<53997>Error in the position of the file"},
    {53998, msg_53998, "zuzive.msg", 573, true, u"<53998>Se va a crear el directorio '%s'.",
     u"<53998>The directory '%s' will be created."},
};

std::string u8(u16string_view t) { return zuzive::detail::a_utf8(t); }

// The fixed 0xAB pattern also gives the same value to bytes the filler does not write, so two
// filled records can be compared whole with `memcmp`.
msglocal_t rellena(msglocal_rellena_t f) {
  msglocal_t m;
  std::memset(&m, 0xAB, sizeof m);  // every field must be written, none left over
  f(&m);
  return m;
}

// The printf conversions of a text, in order, one letter each.
std::string conversiones(u16string_view t) {
  // Flags, width, precision and length letters are skipped, so "%-5lld" yields just "d". A "%%"
  // yields "%", because the second sign is not in this list and is taken as the conversion letter.
  static constexpr u16string_view k_modificadores = u"-+ #0123456789.*hlzjt";
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != u'%') continue;
    ++i;
    while (i < t.size() && k_modificadores.find(t[i]) != u16string_view::npos) ++i;
    // A text that ends inside a conversion adds '?', which keeps the broken conversion visible in
    // the comparison. The index stays on the letter just taken and the loop moves past it.
    out += i < t.size() ? static_cast<char>(t[i]) : '?';
  }
  return out;
}

// For id 53994 this gives "<53994>", seven UTF-16 units, the same number the records carry in
// `longitud_id`.
std::u16string etiqueta(int32_t id) {
  return u"<" + zuzive::detail::de_utf8(std::to_string(id)) + u">";
}

// The slot whose text a slot shows, before any gap of a single message.
int ranura_base(int r) {
  // Slots that borrow in every message: 7 and 24 show slot 6, the two middle ranges show slot 0,
  // and the last group shows slot 8. Any other slot stands for itself.
  if (r == 7 || r == 24) return 6;
  if ((r >= 14 && r <= 17) || (r >= 19 && r <= 23)) return 0;
  if (r == 28 || r == 29 || r == 32 || (r >= 34 && r <= 38) || r == 40) return 8;
  return r;
}

// The slot that really holds the text shown in slot r of message c.
int fuente(const CasoMensaje &c, int r) {
  // The general sharing is resolved first because the message rules below test the resolved slot.
  // Slot 24 of message 53986 becomes 6 here and then 0, as its Spanish text has no "fichero" to
  // replace.
  r = ranura_base(r);
  // This message has no text of its own in these four slots and falls back to English, so slot 25
  // gives 8.
  if (c.id == 53996 && (r == 25 || r == 26 || r == 27 || r == 30)) return 8;
  if (c.id == 53987 && r == 3) return 2;
  if (r == 6 && c.sin_fichero) return 0;
  return r;
}

// The search resumes after the inserted text, so a replacement that contained the searched word
// would not be replaced again and loop forever.
std::u16string reemplaza(std::u16string t, u16string_view de, u16string_view por) {
  for (size_t p = t.find(de); p != std::u16string::npos; p = t.find(de, p + por.size()))
    t.replace(p, de.size(), por);
  return t;
}

TEST(Mensajes, CadaRegistroTieneSusCamposYSus41Textos) {
  for (const auto &c : k_casos) {
    SCOPED_TRACE(c.id);
    const msglocal_t m = rellena(c.rellena);
    EXPECT_STREQ(m.fichero_msg, c.fichero);
    EXPECT_EQ(m.linea_msg, c.linea);
    // The tag is "<", five digits and ">", so 7. The lookup tests below step over it with the same
    // number.
    EXPECT_EQ(m.longitud_id, 7);
    // The array has one entry more than there are slots, and that last entry is a null terminator.
    EXPECT_EQ(m.textos[MSGLOCAL_NUM_RANURAS], nullptr);
    EXPECT_EQ(u16string_view(m.textos[0]), c.es);
    EXPECT_EQ(u16string_view(m.textos[8]), c.en);

    // Slot 0 sets the conversions expected of the other slots. The order counts as well as the
    // letters, because one argument list has to serve every language: message 53991 gives
    // "ddsdsd".
    const std::string conv_es = conversiones(c.es);
    EXPECT_EQ(conv_es.find_first_not_of("sdc"), std::string::npos) << conv_es;
    const std::u16string tag = etiqueta(c.id);
    for (int r = 0; r < MSGLOCAL_NUM_RANURAS; ++r) {
      SCOPED_TRACE(r);
      // This has to stop the test on a null entry, because building a `u16string_view` from a null
      // pointer is undefined behaviour.
      ASSERT_NE(m.textos[r], nullptr);
      const u16string_view t = m.textos[r];
      EXPECT_EQ(t.substr(0, tag.size()), tag) << u8(t);
      EXPECT_GT(t.size(), tag.size()) << "slot without a message";
      EXPECT_EQ(conversiones(t), conv_es) << u8(t);
    }

    // Filling is repeatable and writes nothing else.
    const msglocal_t otra = rellena(c.rellena);
    // The records hold pointers, so equal bytes mean that both fills gave the same text addresses,
    // not just equal wording.
    EXPECT_EQ(std::memcmp(&m, &otra, sizeof m), 0);
  }
}

TEST(Mensajes, RanurasSinTextoPropioCompartenElTextoDeOtra) {
  for (const auto &c : k_casos) {
    SCOPED_TRACE(c.id);
    const msglocal_t m = rellena(c.rellena);
    for (int r = 0; r < MSGLOCAL_NUM_RANURAS; ++r) {
      SCOPED_TRACE(r);
      // This compares addresses, not contents: a borrowing slot must point at the very text of its
      // source. For a slot with its own text `fuente` returns the slot itself and the check holds
      // trivially.
      EXPECT_EQ(m.textos[r], m.textos[fuente(c, r)]) << u8(m.textos[r]);
    }
    // Every slot that holds a text of its own holds a different wording: no
    // language borrows another's text except where the catalogue says so.
    for (int a = 0; a < MSGLOCAL_NUM_RANURAS; ++a) {
      for (int b = a + 1; b < MSGLOCAL_NUM_RANURAS; ++b) {
        // Pairs with a borrowing slot are skipped, since their texts are equal by design. In
        // message 53987 slot 3 takes the text of slot 2, so the pair 2 and 3 is not compared.
        if (fuente(c, a) != a || fuente(c, b) != b) continue;
        EXPECT_NE(u16string_view(m.textos[a]), u16string_view(m.textos[b]))
            << "slots " << a << " and " << b << ": " << u8(m.textos[a]);
      }
    }
  }
}

TEST(Mensajes, Ranura6DiceArchivoDondeEspanaDiceFichero) {
  for (const auto &c : k_casos) {
    SCOPED_TRACE(c.id);
    const msglocal_t m = rellena(c.rellena);
    const u16string_view es = m.textos[0];
    // Checks the flag in the table against the real text, so a wrong `sin_fichero` fails here
    // rather than misleading `fuente`.
    EXPECT_EQ(es.find(u"fichero") == u16string_view::npos, c.sin_fichero);
    EXPECT_EQ(u16string_view(m.textos[6]), reemplaza(std::u16string(es), u"fichero", u"archivo"));
    // Without the word there is nothing to replace, so slot 6 shares the Spanish text itself and
    // slots 7 and 24, which follow slot 6, end up there too.
    if (c.sin_fichero) {
      EXPECT_EQ(m.textos[6], m.textos[0]);
      EXPECT_EQ(m.textos[7], m.textos[0]);
      EXPECT_EQ(m.textos[24], m.textos[0]);
    } else {
      EXPECT_NE(m.textos[6], m.textos[0]);
    }
  }
}

// Literal wordings to catch texts placed in the wrong slot, which the structural tests cannot see:
// two languages swapped would still have the right tag and conversions.
TEST(Mensajes, TextosFijos) {
  struct Fijo {
    msglocal_rellena_t rellena;
    int ranura;
    const char16_t *texto;
  };
  const Fijo fijos[] = {
      {msg_53994, 0, u"<53994>Error CERRANDO fichero"},
      {msg_53994, 1, u"<53994>Erreur en FERMANT le fichier"},
      {msg_53994, 2, u"<53994>Erro FECHANDO arquivo"},
      {msg_53994, 3, u"<53994>Erro A FECHAR ficheiro"},
      {msg_53994, 4, u"<53994>Error TANCANT fitxer"},
      {msg_53994, 5, u"<53994>Errore CHIUDENDO il file"},
      {msg_53994, 6, u"<53994>Error CERRANDO archivo"},
      {msg_53994, 8, u"<53994>Error CLOSING file"},
      {msg_53994, 9, u"<53994>Erro PECHANDO ficheiro"},
      {msg_53994, 10, u"<53994>Грешка при ЗАТВАРЯНЕТО на файла"},
      {msg_53994, 11, u"<53994>Eroare la închiderea fișierului"},
      {msg_53994, 12, u"<53994>关闭文件时错误"},
      {msg_53994, 13, u"<53994>Fehler beim SCHLIESSEN der Datei"},
      {msg_53994, 18, u"<53994>Ошибка при ЗАКРЫТИИ файла"},
      {msg_53994, 25, u"<53994>มีข้อผิดพลาดในการปิดไฟล์"},
      {msg_53994, 26, u"<53994>Chyba při ZAVÍRÁNÍ souboru"},
      {msg_53994, 27, u"<53994>Greška u ZATVARANJU datoteke"},
      {msg_53994, 30, u"<53994>Hiba a fájl bezárásakor"},
      {msg_53994, 31, u"<53994>Błąd przy zamykaniu pliku"},
      {msg_53994, 33, u"<53994>Dosya KAPATILIRKEN hata oluştu"},
      {msg_53994, 39, u"<53994>ファイルを閉じる際にエラーが発生しました"},
      {msg_53988, 33, u"<53988> %s dosyasını %s'ye AÇMA işleminde hata oluştu (modül:%s, satır:%d)"},
      {msg_53987, 2, u"<53987>Não há espaço livre na unidade %c"},
      {msg_53987, 3, u"<53987>Não há espaço livre na unidade %c"},
  };
  for (const auto &f : fijos) {
    SCOPED_TRACE(f.ranura);
    const msglocal_t m = rellena(f.rellena);
    EXPECT_EQ(u16string_view(m.textos[f.ranura]), f.texto) << u8(m.textos[f.ranura]);
  }
}

TEST(Mensajes, ElCatalogoListaLosTreceEnOrden) {
  // The sizes must agree before the loop, which indexes both tables with the same counter.
  ASSERT_EQ(zuzive::detail::k_catalogo.size(), std::size(k_casos));
  for (size_t i = 0; i < std::size(k_casos); ++i) {
    EXPECT_EQ(zuzive::detail::k_catalogo[i].id, k_casos[i].id);
    EXPECT_EQ(zuzive::detail::k_catalogo[i].rellena, k_casos[i].rellena);
  }
}

TEST(Mensajes, RegistroNuloSeInformaSinRomper) {
  zztest::Grabadora g;
  msg_53990(nullptr);
  // Stops the test unless there is exactly one such report, so `front()` below is not called on an
  // empty list.
  ASSERT_EQ(g.cuantos(ZUZIVE_INFORME_ERROR_INTERNO), 1u);
  const auto inf = g.informes().front();
  EXPECT_EQ(inf.condicion, "(m) != NULL");
  EXPECT_EQ(inf.modulo, "zuzive (ZUZIVE.DLL)");
}

// Sets the language slot for the life of the object, then follows the
// environment again.
struct ConIdioma {
  explicit ConIdioma(int ranura) { zuzive_pon_idioma(ranura); }
  // Runs on an early return from a failed ASSERT too, so the slot does not leak into later tests.
  // It sets -1 and not the previous slot, so an inner object would undo an outer one.
  ~ConIdioma() { zuzive_pon_idioma(-1); }
};

using Busqueda = const char16_t *(*)(msglocal_rellena_t);

// The two lookups are split by the message's source file: in this table only 53995 comes from
// ficheros.msg and goes through `nousar_original_u`.
Busqueda busqueda_de(const CasoMensaje &c) {
  return std::strcmp(c.fichero, "ficheros.msg") == 0 ? nousar_original_u : nousar_msglocal_original_u;
}

// The cases mix slots with their own text and borrowed ones. Slot 25 of 53996 gives the English
// text, slot 17 the Spanish one, and slot 24 of 53989 the "archivo" wording of slot 6. The space
// that opens the slot 33 text is part of it and must survive the removal of the tag.
TEST(Vazavere, DevuelveElTextoDeLaRanuraTrasLaEtiqueta) {
  struct Caso {
    int ranura;
    msglocal_rellena_t rellena;
    Busqueda busca;
    const char16_t *esperado;
  };
  const Caso casos[] = {
      {0, msg_53994, nousar_msglocal_original_u, u"Error CERRANDO fichero"},
      {8, msg_53995, nousar_original_u, u"Error reading file"},
      {0, msg_53995, nousar_original_u, u"Error leyendo fichero"},
      {33, msg_53988, nousar_msglocal_original_u,
       u" %s dosyasını %s'ye AÇMA işleminde hata oluştu (modül:%s, satır:%d)"},
      {3, msg_53987, nousar_msglocal_original_u, u"Não há espaço livre na unidade %c"},
      {25, msg_53996, nousar_msglocal_original_u, u"Error writing in file"},
      {24, msg_53989, nousar_msglocal_original_u, u"Error de POSICIONAMIENTO en offset %d (%d) en archivo %s"},
      {7, msg_53998, nousar_msglocal_original_u, u"Se va a crear el directorio '%s'."},
      {17, msg_53997, nousar_msglocal_original_u, u"Error en la posición del fichero"},
      {40, msg_53986, nousar_msglocal_original_u, u"Error accessing network resource: %s"},
      {39, msg_53994, nousar_msglocal_original_u, u"ファイルを閉じる際にエラーが発生しました"},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.ranura);
    ConIdioma idioma(c.ranura);
    const char16_t *t = c.busca(c.rellena);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(u16string_view(t), c.esperado) << u8(t);
  }
}

TEST(Vazavere, CadaRanuraDeCadaMensajeApuntaAlTextoConstante) {
  for (int r = 0; r < MSGLOCAL_NUM_RANURAS; ++r) {
    ConIdioma idioma(r);
    for (const auto &c : k_casos) {
      SCOPED_TRACE(c.id);
      const msglocal_t m = rellena(c.rellena);
      // The very text of the record, not a copy: nothing to release, never stale.
      EXPECT_EQ(busqueda_de(c)(c.rellena), m.textos[r] + 7) << "slot " << r;
    }
  }
}

TEST(Vazavere, FuncionNulaDaTextoVacioEInforma) {
  zztest::Grabadora g;
  for (Busqueda b : {nousar_msglocal_original_u, nousar_original_u}) {
    // A null filler must still give a valid empty string, so that a caller can read the result
    // without a check of its own.
    const char16_t *t = b(nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[0], u'\0');
  }
  EXPECT_EQ(g.cuantos(ZUZIVE_INFORME_ERROR_INTERNO), 2u);
  EXPECT_TRUE(g.hay_condicion("(rellena) != NULL"));
}

TEST(Vazavere, BusquedasEnVariosHilosALaVez) {
  // The slot is set before the threads start and stays until they are joined, so the workers read
  // one unchanging language.
  ConIdioma idioma(31);
  std::vector<const char16_t *> esperados;
  for (const auto &c : k_casos) esperados.push_back(rellena(c.rellena).textos[31] + 7);

  // Each thread counts in its own element, so no lock is needed. The counts are read only after
  // the joins.
  std::vector<int> fallos(8, 0);
  std::vector<std::thread> hilos;
  for (size_t h = 0; h < fallos.size(); ++h) {
    // `h` is captured by value because the loop changes it while earlier threads run. The rest is
    // captured by reference and has to outlive the joins.
    hilos.emplace_back([&, h] {
      for (int vuelta = 0; vuelta < 500; ++vuelta) {
        for (size_t i = 0; i < std::size(k_casos); ++i) {
          if (busqueda_de(k_casos[i])(k_casos[i].rellena) != esperados[i]) ++fallos[h];
        }
      }
    });
  }
  for (auto &h : hilos) h.join();
  for (size_t h = 0; h < fallos.size(); ++h) EXPECT_EQ(fallos[h], 0) << "thread " << h;
}

// ---- the library's own texts ----------------------------------------------------

namespace zd = zuzive::detail;

// The printf conversions of a text, in order ("%%" is none).
std::vector<std::string> i_conversiones(const char *t) {
  // Unlike `conversiones`, this keeps the whole spelling, such as "%lld", so a difference in
  // length modifier or width shows up as well.
  std::vector<std::string> r;
  for (const char *p = t; *p; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
      continue;
    }
    const char *q = p + 1;
    while (*q && !std::strchr("diouxXcsfeEgGp", *q)) ++q;
    // If the text ends before a conversion letter, the unfinished piece is kept up to the end.
    r.emplace_back(p, *q ? q + 1 : q);
    // At the end of the text `p` steps back one, so that the loop's increment lands on the
    // terminator and not beyond it.
    p = *q ? q : q - 1;
  }
  return r;
}

// Language 0 is English and 1 is Spanish, and both must exist for every text. Further languages
// may leave a text out, which shows as null and is skipped.
TEST(TextosPropios, CadaLenguaConLasConversionesDelIngles) {
  ASSERT_GE(zd::lenguas_de_textos(), 2);
  for (int i = 0; i < static_cast<int>(zd::texto_propio::cuantos); ++i) {
    const auto t = static_cast<zd::texto_propio>(i);
    const char *ingles = zd::texto_de_lengua(t, 0);
    ASSERT_NE(ingles, nullptr) << i;
    EXPECT_NE(*ingles, '\0') << i;
    ASSERT_NE(zd::texto_de_lengua(t, 1), nullptr) << i << ": Spanish is there for every text";
    for (int l = 1; l < zd::lenguas_de_textos(); ++l) {
      const char *otro = zd::texto_de_lengua(t, l);
      if (otro) {
        // The spelling must match exactly because the same arguments are formatted in any
        // language: reading a 64-bit value with "%u" would be undefined behaviour.
        EXPECT_EQ(i_conversiones(otro), i_conversiones(ingles)) << i << " in language " << l;
      }
    }
    // One index past the last language must answer null rather than read beyond the table.
    EXPECT_EQ(zd::texto_de_lengua(t, zd::lenguas_de_textos()), nullptr);
  }
  // These two lines test the helper itself: surrounding text is ignored, and "%%" is not counted
  // as a conversion.
  EXPECT_EQ(i_conversiones("\rRetrying in %u s... "), std::vector<std::string>{"%u"});
  EXPECT_EQ(i_conversiones("100%% of %lld"), std::vector<std::string>{"%lld"});
}

TEST(TextosPropios, LaRanuraEligeLaLengua) {
  const auto t = zd::texto_propio::base64_no_valido;
  const std::string espanol = zd::texto_de_lengua(t, 1), ingles = zd::texto_de_lengua(t, 0);
  // The slots whose catalogue texts are Spanish speak Spanish; the rest, English.
  const std::set<int> espanolas = {0, 6, 7, 14, 15, 16, 17, 19, 20, 21, 22, 23, 24};
  // The range runs past both ends of slots 0 to 40, so numbers that are no slot must give English
  // too.
  for (int r = -3; r <= 43; ++r)
    EXPECT_EQ(zd::texto_en_ranura(t, r), espanolas.count(r) ? espanol : ingles) << "slot " << r;
  ConIdioma es(0);
  EXPECT_EQ(std::string(zd::texto(t)), espanol);
  // Changes the slot directly instead of making a second `ConIdioma`. The destructor of `es` still
  // returns to the environment at the end.
  zuzive_pon_idioma(31);
  EXPECT_EQ(std::string(zd::texto(t)), ingles);
}

// The reports the file layer and the narrowing conversions compose follow
// the language slot like the library's other texts.
TEST(TextosPropios, LosInformesDeFicherosYConversionesSiguenLaLengua) {
  struct Caso {
    const char *que;
    std::function<void()> llamada;
    const char *ingles, *espanol;  // the start of the message
  };
  const Caso casos[] = {
      {"32 bits", [] { cambtipo_size_t_a_unsigned_long(size_t{5000000000}); },
       "the value 5000000000 does not fit in 32 bits", "el valor 5000000000 no cabe en 32 bits"},
      {"negative", [] { cambtipo_int64_a_unsigned_long(-7); }, "the value -7 does not fit in 32 unsigned bits",
       "el valor -7 no cabe en 32 bits sin signo"},
      {"64 bits", [] { cambtipo_unsigned_int64_a_int64(UINT64_MAX); },
       "the value 18446744073709551615 does not fit in 64 signed bits",
       "el valor 18446744073709551615 no cabe en 64 bits con signo"},
      {"open",
       [] {
         // The directory does not exist, so the open fails and makes the one report. There is no
         // handle to close.
         winfile_handle h = winfile_abre_fichero_escritura(u"/no-such-directory/f.bin");
         EXPECT_EQ(h, WINFILE_HANDLE_INVALIDO);
       },
       "could not open for writing /no-such-directory/f.bin: ",
       "no se ha podido abrir para escribir /no-such-directory/f.bin: "},
      {"write",
       [] {
         // On Linux this device opens normally and fails writes with "no space left", which
         // reaches the write error without filling a disk.
         winfile_handle h = winfile_abre_fichero_escritura(u"/dev/full");
         ASSERT_NE(h, WINFILE_HANDLE_INVALIDO);
         winfile_graba_buffer(h, u"/dev/full", "abc", 3);
         winfile_cierra_fichero(&h);
       },
       "could not write to /dev/full: ", "no se ha podido escribir en /dev/full: "},
  };
  for (const auto &c : casos) {
    // Slot 31 has its own catalogue texts, but the library's own messages answer it in English.
    // Slot 0 gives the Spanish ones.
    for (int ranura : {31, 0}) {
      SCOPED_TRACE(std::string(c.que) + " slot " + std::to_string(ranura));
      ConIdioma idioma(ranura);
      // A new recorder for each run starts the count at zero, so the check for exactly one report
      // covers this call alone. In the write case that includes the close, which must add none.
      zztest::Grabadora g;
      c.llamada();
      auto v = g.informes();
      ASSERT_EQ(v.size(), 1u);
      const std::string esperado = ranura == 0 ? c.espanol : c.ingles;
      // Only the start is compared, since the open and write messages go on after the colon.
      // `substr` shortens safely if the message is shorter than expected, and the comparison then
      // fails.
      EXPECT_EQ(v[0].mensaje.substr(0, esperado.size()), esperado) << v[0].mensaje;
    }
  }
}

}  // namespace

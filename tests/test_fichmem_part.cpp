// Chunked Base64 transfer: part records in memory and parts read from and
// written to files, around the block boundaries, out of order, across 4 GiB
// and with damaged parts.
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dorudar.h"
#include "fichmem.h"
#include "fichmem_part.h"
#include "fichmem_part/interno.h"
#include "unicode.h"
#include "vezurev.h"
#include "zz_test.h"

namespace {

using zztest::Grabadora;

const std::string k_tag = "fichmem_part (ZUZIVE.DLL)";

std::string i_bytes(size_t n, uint32_t semilla = 1) {
  std::mt19937 r(semilla);
  std::string s(n, '\0');
  for (auto &c : s) c = static_cast<char>(r());
  return s;
}

std::u16string i_ancho(const std::string &t) { return std::u16string(t.begin(), t.end()); }
std::u16string i_w(const std::string &ruta) { return zuzive::detail::de_utf8(ruta); }

std::string i_contenido(const fichmem_t *f) {
  return std::string(reinterpret_cast<const char *>(f->bitsArchivo), f->longitud);
}

fichmem_t *i_fichmem(const std::string &s) { return fichmem_crea(s.data(), s.size()); }

// Takes a library text over: its contents, and the text released.
std::string i_toma(char *t) {
  std::string s = t ? t : "(null)";
  dorudar_destruye(&t);
  return s;
}

std::string i_b64(const std::string &bytes) {
  return i_toma(vizirovodi_nousar_buffer_a_cadena_Base64(bytes.data(), uint32_t(bytes.size()), "test", __LINE__));
}

// Restores the process-wide block size after each test.
class Partes : public zztest::ConTemporal {
 protected:
  void SetUp() override {
    ConTemporal::SetUp();
    anterior_ = zuzive::detail::i_tamanyo_bloque();
  }
  void TearDown() override {
    fichmem_part_cambia_tamanyo_bloque(anterior_);
    ConTemporal::TearDown();
  }
  // Every part of a record, in order, checking the last-part flag.
  std::vector<std::string> envia(fichmem_part_t *p) {
    std::vector<std::string> v;
    uint32_t n = fichmem_part_dame_numero_partes(p);
    for (uint32_t i = 0; i < n; ++i) {
      int16_t ultimo = 7;
      v.push_back(i_toma(fichmem_part_dame_parte_base64(p, i, &ultimo)));
      EXPECT_EQ(ultimo, i + 1 == n ? CIERTO : FALSO) << "part " << i;
    }
    return v;
  }
  uint32_t anterior_ = 0;
};

// ---- block size and numbering ------------------------------------------------

TEST_F(Partes, ElBloqueEmpiezaEn256KiBYNuncaEsCero) {
  EXPECT_EQ(zuzive::detail::i_tamanyo_bloque(), 262144u);
  Grabadora g;
  fichmem_part_cambia_tamanyo_bloque(0);
  ASSERT_EQ(g.cuantos(), 1u);
  EXPECT_EQ(g.informes()[0].condicion, "nuevo_tamanyo_bloque > 0");
  EXPECT_EQ(g.informes()[0].modulo, k_tag);
  EXPECT_EQ(zuzive::detail::i_tamanyo_bloque(), 262144u);  // the old size is kept
}

TEST_F(Partes, ConElBloqueInicialUnByteDeMasEsUnaSegundaParte) {
  std::string datos = i_bytes(262145);
  fichmem_t *f = i_fichmem(datos);
  fichmem_part_t *p = fichmem_part_crea(&f);
  EXPECT_EQ(f, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->tamanyo_bloque, 262144u);
  EXPECT_EQ(fichmem_part_dame_numero_partes(p), 2u);
  int16_t ultimo = 7;
  EXPECT_EQ(i_toma(fichmem_part_dame_parte_base64(p, 0, &ultimo)), i_b64(datos.substr(0, 262144)));
  EXPECT_EQ(ultimo, FALSO);
  EXPECT_EQ(i_toma(fichmem_part_dame_parte_base64(p, 1, &ultimo)), i_b64(datos.substr(262144)));
  EXPECT_EQ(ultimo, CIERTO);
  fichmem_part_destruye(&p);

  fichmem_t *g = i_fichmem(i_bytes(524288));
  p = fichmem_part_crea(&g);
  EXPECT_EQ(fichmem_part_dame_numero_partes(p), 2u);
  EXPECT_EQ(i_toma(fichmem_part_dame_parte_base64(p, 1, &ultimo)).size(), 262144u / 3 * 4 + 4);
  EXPECT_EQ(ultimo, CIERTO);  // a full last part
  fichmem_part_destruye(&p);
}

TEST_F(Partes, UnRegistroGuardaElBloqueDeCuandoSeHizo) {
  fichmem_t *a = i_fichmem(i_bytes(2500));
  fichmem_part_t *antes = fichmem_part_crea(&a);
  fichmem_part_cambia_tamanyo_bloque(1000);
  fichmem_t *b = i_fichmem(i_bytes(2500));
  fichmem_part_t *despues = fichmem_part_crea(&b);
  EXPECT_EQ(antes->tamanyo_bloque, 262144u);
  EXPECT_EQ(fichmem_part_dame_numero_partes(antes), 1u);
  EXPECT_EQ(despues->tamanyo_bloque, 1000u);
  EXPECT_EQ(fichmem_part_dame_numero_partes(despues), 3u);
  int16_t ultimo;
  char *t = fichmem_part_dame_parte_base64(antes, 0, &ultimo);
  EXPECT_EQ(ultimo, CIERTO);  // still one block of 256 KiB
  dorudar_destruye(&t);
  fichmem_part_destruye(&antes);
  fichmem_part_destruye(&despues);
}

// ---- round trips in memory ----------------------------------------------------

// Block sizes that are and are not a multiple of 3 (Base64 padding inside
// and only at the end), lengths around the block boundaries.
struct Caso {
  uint32_t bloque;
  size_t longitud;
};
std::vector<Caso> i_casos() {
  std::vector<Caso> v;
  for (uint32_t b : {48u, 50u, 1u})
    for (size_t l : {size_t(1), size_t(b) - 1, size_t(b), size_t(b) + 1, 3 * size_t(b) + 7})
      if (l > 0) v.push_back({b, l});
  return v;
}

TEST_F(Partes, IdaYVueltaEnMemoriaAlrededorDelBloque) {
  for (auto c : i_casos()) {
    SCOPED_TRACE(testing::Message() << "B=" << c.bloque << " L=" << c.longitud);
    fichmem_part_cambia_tamanyo_bloque(c.bloque);
    std::string datos = i_bytes(c.longitud, uint32_t(c.longitud));
    fichmem_t *f = i_fichmem(datos);
    fichmem_part_t *p = fichmem_part_crea(&f);
    ASSERT_NE(p, nullptr);
    uint32_t esperadas = uint32_t((c.longitud + c.bloque - 1) / c.bloque);
    EXPECT_EQ(fichmem_part_dame_numero_partes(p), esperadas);
    auto partes = envia(p);
    fichmem_part_destruye(&p);

    Grabadora g;
    fichmem_part_t *r = fichmem_part_crea_de_parte_base64(i_ancho(partes[0]).c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(fichmem_part_dame_numero_partes(r), 1u);  // part 0 alone
    for (uint32_t i = 1; i < partes.size(); ++i) fichmem_part_anade_parte_base64(r, i_ancho(partes[i]).c_str(), i);
    EXPECT_EQ(g.cuantos(), 0u);
    EXPECT_EQ(fichmem_part_dame_numero_partes(r), esperadas);
    EXPECT_EQ(i_contenido(fichmem_part_dame_fichmem(r)), datos);
    fichmem_part_destruye(&r);
  }
}

TEST_F(Partes, PartesFueraDeOrdenDejanHuecosACeroHastaQueLlegan) {
  fichmem_part_cambia_tamanyo_bloque(100);
  std::string datos = i_bytes(1234);
  fichmem_t *f = i_fichmem(datos);
  fichmem_part_t *p = fichmem_part_crea(&f);
  auto partes = envia(p);
  fichmem_part_destruye(&p);
  ASSERT_EQ(partes.size(), 13u);

  fichmem_part_t *r = fichmem_part_crea_de_parte_base64(i_ancho(partes[0]).c_str());
  // Part 2 before part 1: the memory file grows to the end of part 2 and
  // part 1's bytes read 0 meanwhile.
  fichmem_part_anade_parte_base64(r, i_ancho(partes[2]).c_str(), 2);
  const fichmem_t *m = fichmem_part_dame_fichmem(r);
  ASSERT_EQ(m->longitud, 300u);
  EXPECT_EQ(i_contenido(m).substr(100, 100), std::string(100, '\0'));
  EXPECT_EQ(i_contenido(m).substr(200), datos.substr(200, 100));
  EXPECT_EQ(fichmem_part_dame_numero_partes(r), 3u);
  // The rest in a shuffled order, the short last part among the first.
  std::vector<uint32_t> orden{12, 5, 1, 9, 3, 11, 4, 7, 10, 6, 8};
  for (uint32_t i : orden) fichmem_part_anade_parte_base64(r, i_ancho(partes[i]).c_str(), i);
  EXPECT_EQ(fichmem_part_dame_numero_partes(r), 13u);
  EXPECT_EQ(i_contenido(fichmem_part_dame_fichmem(r)), datos);
  // A part sent again overwrites its own place only.
  fichmem_part_anade_parte_base64(r, i_ancho(partes[5]).c_str(), 5);
  EXPECT_EQ(i_contenido(fichmem_part_dame_fichmem(r)), datos);
  fichmem_part_destruye(&r);
}

// ---- checks and refusals in memory ---------------------------------------------

TEST_F(Partes, PedirMasAllaDeLaUltimaParteSeInformaYDaNulo) {
  fichmem_t *f = i_fichmem("abcdef");
  fichmem_part_t *p = fichmem_part_crea(&f);
  Grabadora g;
  int16_t ultimo = 7;
  EXPECT_EQ(fichmem_part_dame_parte_base64(p, 1, &ultimo), nullptr);
  EXPECT_EQ(ultimo, 7);
  ASSERT_EQ(g.cuantos(), 1u);
  EXPECT_EQ(g.informes()[0].condicion, "parte_numero < fichmem_part->num_bloques");
  EXPECT_EQ(g.informes()[0].modulo, k_tag);
  g.limpia();
  // Without a flag the part is still given, after the report.
  EXPECT_EQ(i_toma(fichmem_part_dame_parte_base64(p, 0, nullptr)), "YWJjZGVm");
  ASSERT_EQ(g.cuantos(), 1u);
  EXPECT_EQ(g.informes()[0].condicion, "(ultimo_trozo) != NULL");
  fichmem_part_destruye(&p);
}

TEST_F(Partes, ComprobacionesDelRegistro) {
  struct {
    const char *que;
    std::function<void()> llamada;
    std::vector<std::string> textos;
  } casos[] = {
      {"crea(NULL)", [] { EXPECT_EQ(fichmem_part_crea(nullptr), nullptr); }, {"(fichmem) != NULL"}},
      {"crea(&nulo)",
       [] {
         fichmem_t *nulo = nullptr;
         EXPECT_EQ(fichmem_part_crea(&nulo), nullptr);
       },
       {"(fichmem_part->fichmem) != NULL"}},
      {"numero", [] { EXPECT_EQ(fichmem_part_dame_numero_partes(nullptr), 0u); }, {"(fichmem_part) != NULL"}},
      {"fichmem", [] { EXPECT_EQ(fichmem_part_dame_fichmem(nullptr), nullptr); }, {"(fichmem_part) != NULL"}},
      {"dame",
       [] {
         int16_t u;
         EXPECT_EQ(fichmem_part_dame_parte_base64(nullptr, 0, &u), nullptr);
       },
       {"(fichmem_part) != NULL"}},
      {"anade", [] { fichmem_part_anade_parte_base64(nullptr, u"YQ==", 0); }, {"(fichmem_part) != NULL"}},
      {"destruye(NULL)", [] { fichmem_part_destruye(nullptr); }, {"(fichmem_part) != NULL"}},
      {"destruye(&nulo)",
       [] {
         fichmem_part_t *nulo = nullptr;
         fichmem_part_destruye(&nulo);
       },
       {"(fichmem_part) != NULL"}},
      {"registro sin fichero",
       [] {
         fichmem_part_t r{nullptr, 1, 10};
         EXPECT_EQ(fichmem_part_dame_numero_partes(&r), 1u);
       },
       {"(fichmem_part->fichmem) != NULL"}},
  };
  for (auto &c : casos) {
    SCOPED_TRACE(c.que);
    Grabadora g;
    c.llamada();
    std::vector<std::string> vistos;
    for (auto &i : g.informes()) {
      vistos.push_back(i.condicion);
      EXPECT_EQ(i.modulo, k_tag);
    }
    EXPECT_EQ(vistos, c.textos);
  }
}

TEST_F(Partes, UnaParteDanadaSeRechazaSinTocarElRegistro) {
  fichmem_part_cambia_tamanyo_bloque(30);
  std::string datos = i_bytes(75);
  fichmem_t *f = i_fichmem(datos);
  fichmem_part_t *p = fichmem_part_crea(&f);
  auto partes = envia(p);
  fichmem_part_destruye(&p);

  fichmem_part_t *r = fichmem_part_crea_de_parte_base64(i_ancho(partes[0]).c_str());
  std::string danada = partes[1];
  danada[5] = '*';
  // Cut short inside a group of four, a character outside the alphabet,
  // padding before the end, padding alone, characters beyond ASCII (U+0141
  // has the low byte of 'A': it must not pass for one).
  const std::string rotas[] = {partes[1].substr(0, partes[1].size() - 1), partes[1].substr(0, 22), danada,
                               "QQ==" + partes[1].substr(4), "====", "\xc3\xb1" "ABC", "\xc5\x81" "BCD"};
  for (auto &t : rotas) {
    SCOPED_TRACE(t);
    Grabadora g;
    std::u16string w = zuzive::detail::de_utf8(t);
    fichmem_part_anade_parte_base64(r, w.c_str(), 2);
    EXPECT_GE(g.cuantos(), 1u);
    EXPECT_EQ(fichmem_part_dame_fichmem(r)->longitud, 30u);  // nothing grew
    EXPECT_EQ(fichmem_part_dame_numero_partes(r), 1u);
    EXPECT_EQ(i_contenido(fichmem_part_dame_fichmem(r)), datos.substr(0, 30));
  }
  {
    // An empty part grows nothing either; the write refuses it.
    Grabadora g;
    fichmem_part_anade_parte_base64(r, u"", 5);
    EXPECT_TRUE(g.hay_condicion("size > 0"));
    EXPECT_EQ(fichmem_part_dame_fichmem(r)->longitud, 30u);
  }
  {
    Grabadora g;
    EXPECT_EQ(fichmem_part_crea_de_parte_base64(i_ancho(danada).c_str()), nullptr);
    EXPECT_GE(g.cuantos(), 1u);
    g.limpia();
    EXPECT_EQ(fichmem_part_crea_de_parte_base64(u""), nullptr);
    EXPECT_TRUE(g.hay_condicion("longitud > 0"));
  }
  fichmem_part_destruye(&r);
}

TEST_F(Partes, UnaParteQueLlegariaA4GiBSeRechazaSinPisarLasPrimeras) {
  // 16384 blocks of 256 KiB are exactly 4 GiB: a 32-bit product would put
  // this part over part 0.
  fichmem_part_t *r = fichmem_part_crea_de_parte_base64(u"QUJD");  // "ABC"
  Grabadora g;
  fichmem_part_anade_parte_base64(r, u"WFla", 16384);
  ASSERT_EQ(g.cuantos(), 1u);
  EXPECT_EQ(g.informes()[0].condicion, "posicion + size < ULONG_MAX");
  EXPECT_EQ(g.informes()[0].modulo, k_tag);
  EXPECT_EQ(i_contenido(fichmem_part_dame_fichmem(r)), "ABC");
  // The last byte a part may end before is 0xFFFFFFFF itself.
  g.limpia();
  fichmem_part_cambia_tamanyo_bloque(1);
  fichmem_part_t *uno = fichmem_part_crea_de_parte_base64(u"QQ==");
  fichmem_part_anade_parte_base64(uno, u"QQ==", 0xFFFFFFFEu);
  EXPECT_TRUE(g.hay_condicion("posicion + size < ULONG_MAX"));
  EXPECT_EQ(fichmem_part_dame_fichmem(uno)->longitud, 1u);
  fichmem_part_destruye(&uno);
  fichmem_part_destruye(&r);
}

TEST_F(Partes, DestruirDejaLaVariableNulaYLiberaElFichero) {
  int64_t antes = dudaved_bloques_vivos();
  fichmem_t *f = i_fichmem(i_bytes(1000));
  fichmem_part_t *p = fichmem_part_crea(&f);
  fichmem_part_anade_parte_base64(p, u"QUJD", 1);  // grows the buffer too
  EXPECT_GT(dudaved_bloques_vivos(), antes);
  fichmem_part_destruye(&p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(dudaved_bloques_vivos(), antes);
}

// ---- mapped memory files ------------------------------------------------------

TEST_F(Partes, UnFicheroMapeadoSeEnviaPeroNoAdmitePartes) {
  fichmem_part_cambia_tamanyo_bloque(100);
  std::string datos = i_bytes(250);
  std::string ruta = tmp_.en("mapeado.bin");
  zztest::escribe_fichero(ruta, datos);
  fichmem_t *f = fichmem_crea_virual_de_fichero(i_w(ruta).c_str());
  ASSERT_NE(f, nullptr);
  ASSERT_NE(f->mapeo, nullptr);
  fichmem_part_t *p = fichmem_part_crea(&f);
  ASSERT_NE(p, nullptr);
  auto partes = envia(p);
  ASSERT_EQ(partes.size(), 3u);
  EXPECT_EQ(partes[2], i_b64(datos.substr(200)));
  Grabadora g;
  fichmem_part_anade_parte_base64(p, i_ancho(partes[0]).c_str(), 3);
  ASSERT_EQ(g.cuantos(), 1u);
  EXPECT_EQ(g.informes()[0].condicion, "fichmem->mapeo == NULL");
  EXPECT_EQ(g.informes()[0].modulo, k_tag);
  EXPECT_EQ(fichmem_part_dame_fichmem(p)->longitud, 250u);
  EXPECT_EQ(fichmem_part_dame_numero_partes(p), 3u);
  EXPECT_EQ(zztest::lee_fichero(ruta), datos);
  fichmem_part_destruye(&p);
}

TEST_F(Partes, UnFicheroMapeadoDe4GiBSeRechazaYUnoJustoPorDebajoSeEnviaEntero) {
  const uint64_t mib = 1u << 20;
  std::string ruta = tmp_.en("4gib.bin");
  std::string cola = i_bytes(mib - 2, 5);
  ASSERT_TRUE(zztest::escribe_disperso(ruta, uint64_t(1) << 32, {{0xFFF00000u, cola}}));

  fichmem_t *f = fichmem_crea_virual_de_fichero(i_w(ruta).c_str());
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->longitud, uint64_t(1) << 32);
  Grabadora g;
  EXPECT_EQ(fichmem_part_crea(&f), nullptr);
  ASSERT_EQ(g.cuantos(), 1u);
  EXPECT_EQ(g.informes()[0].condicion, "(*fichmem)->longitud <= ULONG_MAX");
  ASSERT_NE(f, nullptr);  // refused, so still the caller's
  fichmem_destruye(&f);

  // Two bytes less (a size of 0xFFFFFFFF is the failed query's value, which
  // the mapping refuses): every position fits in 32 bits, and the end of
  // the last part, 0xFFF00000 + 1 MiB, must not wrap round to 0.
  ASSERT_TRUE(zztest::escribe_disperso(ruta, 0xFFFFFFFEu, {{0xFFF00000u, cola}}));
  fichmem_part_cambia_tamanyo_bloque(uint32_t(mib));
  f = fichmem_crea_virual_de_fichero(i_w(ruta).c_str());
  ASSERT_NE(f, nullptr);
  fichmem_part_t *p = fichmem_part_crea(&f);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(fichmem_part_dame_numero_partes(p), 4096u);
  int16_t ultimo = 7;
  EXPECT_EQ(i_toma(fichmem_part_dame_parte_base64(p, 4095, &ultimo)), i_b64(cola));
  EXPECT_EQ(ultimo, CIERTO);
  EXPECT_EQ(fichmem_part_dame_parte_base64(p, 4096, &ultimo), nullptr);
  EXPECT_EQ(g.cuantos(), 2u);  // the refusal above and the part beyond the last
  fichmem_part_destruye(&p);
}

// ---- on disk --------------------------------------------------------------------

class PartesEnDisco : public Partes {
 protected:
  // Every part of a file, in order, until the last-part flag.
  std::vector<std::string> envia_fichero(const std::string &ruta) {
    std::vector<std::string> v;
    std::u16string n = i_w(ruta);
    for (uint32_t i = 0;; ++i) {
      int16_t ultimo = 7;
      char *t = fichmem_part_enviar_subir_fichero_base64(n.c_str(), i, &ultimo);
      EXPECT_NE(t, nullptr);
      if (!t) break;
      v.push_back(i_toma(t));
      EXPECT_TRUE(ultimo == CIERTO || ultimo == FALSO);
      if (ultimo == CIERTO) break;
    }
    return v;
  }
};

TEST_F(PartesEnDisco, IdaYVueltaEnDiscoAlrededorDelBloque) {
  for (auto c : i_casos()) {
    SCOPED_TRACE(testing::Message() << "B=" << c.bloque << " L=" << c.longitud);
    fichmem_part_cambia_tamanyo_bloque(c.bloque);
    std::string datos = i_bytes(c.longitud, uint32_t(c.longitud) + 3);
    std::string origen = tmp_.en("origen.bin"), destino = tmp_.en("destino.bin");
    zztest::escribe_fichero(origen, datos);
    zztest::escribe_fichero(destino, "un fichero anterior, mas largo que algunos de los casos");
    uint32_t esperadas = uint32_t((c.longitud + c.bloque - 1) / c.bloque);
    Grabadora g;
    EXPECT_EQ(fichmem_part_numero_partes(i_w(origen).c_str()), esperadas);
    auto partes = envia_fichero(origen);
    // A length that is a multiple of the block ends on a full part whose
    // end is the end of the file: it is the last one.
    EXPECT_EQ(partes.size(), esperadas);
    for (uint32_t i = 0; i < partes.size(); ++i)
      EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(i_w(destino).c_str(), i_ancho(partes[i]).c_str(), i),
                CIERTO);
    EXPECT_EQ(zztest::lee_fichero(destino), datos);
    EXPECT_EQ(g.cuantos(), 0u);
  }
}

TEST_F(PartesEnDisco, UnFicheroDeDosBloquesExactosYUnoVacio) {
  fichmem_part_cambia_tamanyo_bloque(64);
  std::string datos = i_bytes(128);
  std::string ruta = tmp_.en("dos.bin");
  zztest::escribe_fichero(ruta, datos);
  std::u16string n = i_w(ruta);
  EXPECT_EQ(fichmem_part_numero_partes(n.c_str()), 2u);
  int16_t ultimo = 7;
  EXPECT_EQ(i_toma(fichmem_part_enviar_subir_fichero_base64(n.c_str(), 0, &ultimo)), i_b64(datos.substr(0, 64)));
  EXPECT_EQ(ultimo, FALSO);
  EXPECT_EQ(i_toma(fichmem_part_enviar_subir_fichero_base64(n.c_str(), 1, &ultimo)), i_b64(datos.substr(64)));
  EXPECT_EQ(ultimo, CIERTO);
  ultimo = 7;
  EXPECT_EQ(i_toma(fichmem_part_enviar_subir_fichero_base64(n.c_str(), 2, &ultimo)), "");  // empty, not null
  EXPECT_EQ(ultimo, CIERTO);
  ultimo = 7;
  EXPECT_EQ(fichmem_part_enviar_subir_fichero_base64(n.c_str(), 3, &ultimo), nullptr);
  EXPECT_EQ(ultimo, 7);
  // The flag may be left out.
  EXPECT_EQ(i_toma(fichmem_part_enviar_subir_fichero_base64(n.c_str(), 1, nullptr)), i_b64(datos.substr(64)));

  std::string vacio = tmp_.en("vacio.bin");
  zztest::escribe_fichero(vacio, "");
  EXPECT_EQ(fichmem_part_numero_partes(i_w(vacio).c_str()), 0u);
  EXPECT_EQ(i_toma(fichmem_part_enviar_subir_fichero_base64(i_w(vacio).c_str(), 0, &ultimo)), "");
  EXPECT_EQ(ultimo, CIERTO);
}

TEST_F(PartesEnDisco, UnFicheroQueNoSeAbreDaNuloSinInforme) {
  zztest::Dormidas d;
  Grabadora g;
  std::u16string n = i_w(tmp_.en("no-existe.bin"));
  int16_t ultimo = 7;
  EXPECT_EQ(fichmem_part_enviar_subir_fichero_base64(n.c_str(), 0, &ultimo), nullptr);
  EXPECT_EQ(ultimo, 7);
  EXPECT_EQ(g.cuantos(), 0u);
  // The size query by name is the one that reports a missing file.
  EXPECT_EQ(fichmem_part_numero_partes(n.c_str()), 0u);
  EXPECT_TRUE(g.hay_condicion("res != 0"));
}

TEST_F(PartesEnDisco, RecibirHaceLosDirectoriosYLosTextosVacios) {
  std::string ruta = tmp_.en("nuevo/dir/f.bin");
  std::u16string n = i_w(ruta);
  Grabadora g;
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(n.c_str(), u"QUJD", 0), CIERTO);
  EXPECT_EQ(zztest::lee_fichero(ruta), "ABC");
  // A later part is appended whatever its number.
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(n.c_str(), u"REVG", 7), CIERTO);
  EXPECT_EQ(zztest::lee_fichero(ruta), "ABCDEF");
  // An empty later part changes nothing.
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(n.c_str(), u"", 3), CIERTO);
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(n.c_str(), nullptr, 3), CIERTO);
  EXPECT_EQ(zztest::lee_fichero(ruta), "ABCDEF");
  // Part 0 starts the file anew.
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(n.c_str(), u"WA==", 0), CIERTO);
  EXPECT_EQ(zztest::lee_fichero(ruta), "X");
  // An empty part 0 leaves an empty file, in missing directories too.
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(n.c_str(), u"", 0), CIERTO);
  EXPECT_TRUE(zztest::existe(ruta));
  EXPECT_EQ(zztest::lee_fichero(ruta), "");
  std::string otra = tmp_.en("otro/sub/vacio.bin");
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(i_w(otra).c_str(), u"", 0), CIERTO);
  EXPECT_TRUE(zztest::existe(otra));
  EXPECT_EQ(zztest::lee_fichero(otra), "");
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(PartesEnDisco, UnaParteDanadaNoEscribeNada) {
  fichmem_part_cambia_tamanyo_bloque(30);
  std::string datos = i_bytes(75);
  std::string origen = tmp_.en("o.bin");
  zztest::escribe_fichero(origen, datos);
  auto partes = envia_fichero(origen);
  ASSERT_EQ(partes.size(), 3u);
  std::string ruta = tmp_.en("d.bin");
  std::u16string n = i_w(ruta);
  ASSERT_EQ(fichmem_part_recibe_subir_fichero_base64(n.c_str(), i_ancho(partes[0]).c_str(), 0), CIERTO);
  std::string danada = partes[1];
  danada[danada.size() / 2] = '.';
  for (const std::string &t : {partes[1].substr(0, partes[1].size() - 3), danada}) {
    SCOPED_TRACE(t);
    Grabadora g;
    EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(n.c_str(), i_ancho(t).c_str(), 1), FALSO);
    EXPECT_GE(g.cuantos(), 1u);
    EXPECT_EQ(zztest::lee_fichero(ruta), datos.substr(0, 30));  // what was valid, nothing after it
  }
  // A damaged part 0 neither empties the file nor makes directories.
  Grabadora g;
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(n.c_str(), i_ancho(danada).c_str(), 0), FALSO);
  EXPECT_EQ(zztest::lee_fichero(ruta), datos.substr(0, 30));
  std::string lejos = tmp_.en("no/hecho/f.bin");
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(i_w(lejos).c_str(), i_ancho(danada).c_str(), 0), FALSO);
  EXPECT_FALSE(zztest::existe(tmp_.en("no")));
  // The rest still goes on after a refused part.
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(n.c_str(), i_ancho(partes[1]).c_str(), 1), CIERTO);
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(n.c_str(), i_ancho(partes[2]).c_str(), 2), CIERTO);
  EXPECT_EQ(zztest::lee_fichero(ruta), datos);
}

TEST_F(PartesEnDisco, UnFicheroQueNoSePuedeEscribirDaFalso) {
  zztest::Dormidas d;
  // A directory component that is a plain file: nothing can be made below it.
  zztest::escribe_fichero(tmp_.en("llano"), "x");
  std::u16string n = i_w(tmp_.en("llano/f.bin"));
  Grabadora g;
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(n.c_str(), u"QUJD", 0), FALSO);
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(n.c_str(), u"QUJD", 1), FALSO);
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(n.c_str(), u"", 0), FALSO);
#ifndef _WIN32
  // A full disk (POSIX only: /dev/full).
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(u"/dev/full", u"QUJD", 1), FALSO);
#endif
}

TEST_F(PartesEnDisco, UnFicheroDispersoDeMasDe4GiBSeEnviaDesdeMasAllaDe4GiB) {
  const uint64_t mib = 1u << 20;
  const uint64_t longitud = (4096 + 2) * mib + mib / 2;  // 4 GiB + 2.5 MiB, almost all holes
  std::string ruta = tmp_.en("disperso.bin");
  std::string marca = i_bytes(mib, 99);  // part 4097, beyond 4 GiB
  std::string cola = i_bytes(mib / 2, 98);
  ASSERT_TRUE(zztest::escribe_disperso(ruta, longitud, {{4097 * mib, marca}, {4098 * mib, cola}}));

  fichmem_part_cambia_tamanyo_bloque(uint32_t(mib));
  std::u16string n = i_w(ruta);
  Grabadora g;
  EXPECT_EQ(fichmem_part_numero_partes(n.c_str()), 4099u);
  int16_t ultimo = 7;
  EXPECT_EQ(i_toma(fichmem_part_enviar_subir_fichero_base64(n.c_str(), 4097, &ultimo)), i_b64(marca));
  EXPECT_EQ(ultimo, FALSO);
  EXPECT_EQ(i_toma(fichmem_part_enviar_subir_fichero_base64(n.c_str(), 4098, &ultimo)), i_b64(cola));
  EXPECT_EQ(ultimo, CIERTO);
  EXPECT_EQ(i_toma(fichmem_part_enviar_subir_fichero_base64(n.c_str(), 4096, &ultimo)), i_b64(std::string(mib, '\0')));
  EXPECT_EQ(ultimo, FALSO);
  EXPECT_EQ(fichmem_part_enviar_subir_fichero_base64(n.c_str(), 4099, &ultimo), nullptr);
  EXPECT_EQ(g.cuantos(), 0u);

  // Received the same way, the appends go past 4 GiB as well: parts 0 and
  // 1 of the far region, written after a sparse start.
  std::string destino = tmp_.en("recibido.bin");
  ASSERT_TRUE(zztest::escribe_disperso(destino, 4097 * mib, {}));
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(i_w(destino).c_str(), i_ancho(i_b64(marca)).c_str(), 4097),
            CIERTO);
  EXPECT_EQ(fichmem_part_recibe_subir_fichero_base64(i_w(destino).c_str(), i_ancho(i_b64(cola)).c_str(), 4098),
            CIERTO);
  std::error_code e;
  EXPECT_EQ(std::filesystem::file_size(destino, e), longitud) << e.message();
  EXPECT_EQ(fichmem_part_numero_partes(i_w(destino).c_str()), 4099u);
  EXPECT_EQ(i_toma(fichmem_part_enviar_subir_fichero_base64(i_w(destino).c_str(), 4097, &ultimo)), i_b64(marca));
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(PartesEnDisco, HilosQueEnvianYRecibenALaVezNoSeMezclan) {
  // Each thread keeps its own read buffer between parts: several threads
  // sending different files at once must each get their own bytes.
  fichmem_part_cambia_tamanyo_bloque(4096);
  constexpr int k_hilos = 4;
  std::vector<std::string> datos, origen, destino;
  for (int h = 0; h < k_hilos; ++h) {
    datos.push_back(i_bytes(4096 * 20 + 100 * h, 50 + h));
    origen.push_back(tmp_.en("h" + std::to_string(h) + ".bin"));
    destino.push_back(tmp_.en("r/h" + std::to_string(h) + ".bin"));
    zztest::escribe_fichero(origen[h], datos[h]);
  }
  Grabadora g;
  std::vector<std::thread> hilos;
  for (int h = 0; h < k_hilos; ++h)
    hilos.emplace_back([&, h] {
      std::u16string o = i_w(origen[h]), d = i_w(destino[h]);
      for (uint32_t i = 0;; ++i) {
        int16_t ultimo = FALSO;
        char *t = fichmem_part_enviar_subir_fichero_base64(o.c_str(), i, &ultimo);
        if (!t) break;
        std::u16string w = i_ancho(t);
        dorudar_destruye(&t);
        if (fichmem_part_recibe_subir_fichero_base64(d.c_str(), w.c_str(), i) != CIERTO || ultimo == CIERTO) break;
      }
    });
  for (auto &t : hilos) t.join();
  for (int h = 0; h < k_hilos; ++h) EXPECT_EQ(zztest::lee_fichero(destino[h]), datos[h]) << "thread " << h;
  EXPECT_EQ(g.cuantos(), 0u);
}

TEST_F(PartesEnDisco, HilosQueAcabanSueltanSuBufferDeLectura) {
  // The read buffer a sending thread keeps goes with the thread, and its
  // release touches nothing that the thread's end already gave back: one
  // thread after another sends a part of a growing size and ends.
  fichmem_part_cambia_tamanyo_bloque(4096);
  const std::string datos = i_bytes(4096 * 40, 9);
  const std::string ruta = tmp_.en("f.bin");
  zztest::escribe_fichero(ruta, datos);
  const std::u16string n = i_w(ruta);
  Grabadora g;
  // The first sending thread also leaves what the library keeps for the
  // process after a first use; the count is taken from then on.
  int64_t vivos = 0;
  for (uint32_t h = 0; h < 33; ++h) {
    const uint32_t bloque = 4096 * (1 + h % 4);
    fichmem_part_cambia_tamanyo_bloque(bloque);
    std::string parte;
    std::thread([&] {
      int16_t ultimo = 7;
      parte = i_toma(fichmem_part_enviar_subir_fichero_base64(n.c_str(), 1, &ultimo));
    }).join();
    EXPECT_EQ(parte, i_b64(datos.substr(bloque, bloque))) << "thread " << h;
    if (h == 0) vivos = dudaved_bloques_vivos();
    EXPECT_EQ(dudaved_bloques_vivos(), vivos) << "thread " << h;
  }
  EXPECT_EQ(g.cuantos(), 0u);
}

// A directory has a size by name, but no parts to send.
TEST_F(Partes, UnDirectorioNoTienePartes) {
  const std::string dir = tmp_.en("dir");
  ASSERT_TRUE(zztest::crea_directorio(dir));
  Grabadora g;
  EXPECT_EQ(fichmem_part_numero_partes(i_w(dir).c_str()), 0u);
  EXPECT_TRUE(g.hay_condicion("(atributos.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0"));
}

}  // namespace

#ifndef _WIN32
// ---- far parts under an address-space limit ---------------------------------

namespace {

// Resident bytes of this process.
uint64_t i_residente() {
  std::string statm = zztest::lee_fichero("/proc/self/statm");
  unsigned long long total = 0, residente = 0;
  if (std::sscanf(statm.c_str(), "%llu %llu", &total, &residente) != 2) return UINT64_MAX;
  return residente * uint64_t(sysconf(_SC_PAGESIZE));
}

bool i_limita_espacio(uint64_t bytes) {
  rlimit l{bytes, bytes};
  return setrlimit(RLIMIT_AS, &l) == 0;
}

}  // namespace

// A part number picked by the sender must not cost part number × block size
// of memory: under a 2 GiB address-space limit, part 16382 (ending just
// short of 4 GiB) is refused with a report and the record stays as it was.
// Exit codes: 0 as expected, 10 + n for the n-th failed expectation.
ZZ_HIJA(hija_parte_lejana_sin_espacio) {
  if (!i_limita_espacio(2ull << 30)) return 10;
  fichmem_part_t *r = fichmem_part_crea_de_parte_base64(u"QUJD");  // "ABC"
  Grabadora g;
  fichmem_part_anade_parte_base64(r, u"QQ==", 16382);
  if (g.cuantos() != 1) return 11;
  if (g.informes()[0].modulo != k_tag) return 12;
  const fichmem_t *m = fichmem_part_dame_fichmem(r);
  if (m->longitud != 3 || i_contenido(m) != "ABC") return 13;
  if (fichmem_part_dame_numero_partes(r) != 1) return 14;
  // The record goes on working: a near part still arrives.
  fichmem_part_anade_parte_base64(r, u"WFla", 1);
  m = fichmem_part_dame_fichmem(r);
  if (m->longitud != 262147 || i_contenido(m).substr(262144) != "XYZ") return 15;
  fichmem_part_destruye(&r);
  return 0;
}

// Part 4000 leaves a gap of almost 1 GiB: it is had under the same limit
// (unless told to run without one), reads as zeros and costs memory for the
// bytes received only.
ZZ_HIJA(hija_parte_lejana_con_hueco) {
  if (args.empty() && !i_limita_espacio(2ull << 30)) return 10;
  fichmem_part_t *r = fichmem_part_crea_de_parte_base64(u"QUJD");
  uint64_t antes = i_residente();
  Grabadora g;
  fichmem_part_anade_parte_base64(r, u"WFla", 4000);
  if (g.cuantos() != 0) return 11;
  const fichmem_t *m = fichmem_part_dame_fichmem(r);
  uint64_t fin = 4000ull * 262144 + 3;
  if (m->longitud != fin) return 12;
  if (fichmem_part_dame_numero_partes(r) != 4001) return 13;
  uint64_t despues = i_residente();
  if (despues > antes + (64ull << 20)) return 14;
  if (std::memcmp(m->bitsArchivo + fin - 3, "XYZ", 3) != 0 || std::memcmp(m->bitsArchivo, "ABC", 3) != 0) return 15;
  for (uint64_t i = 3; i < fin - 3; i += 4093)
    if (m->bitsArchivo[i] != 0) return 16;
  fichmem_part_destruye(&r);
  return 0;
}

#endif

TEST_F(Partes, UnaParteLejanaNoCuestaSuDistanciaEnMemoria) {
  ZZ_SOLO_POSIX("an address-space limit (setrlimit RLIMIT_AS) and the resident size from /proc/self/statm");
#ifndef _WIN32
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers reserve more address space than the limit allows: the
  // memory cost is checked without one, the refusal not at all.
  EXPECT_EQ(zztest::hijo_ejecuta("hija_parte_lejana_con_hueco", {"sin_limite"}), 0);
  GTEST_SKIP() << "the refusal under an address-space limit needs a build without sanitizers";
#else
  EXPECT_EQ(zztest::hijo_ejecuta("hija_parte_lejana_sin_espacio"), 0);
  EXPECT_EQ(zztest::hijo_ejecuta("hija_parte_lejana_con_hueco"), 0);
#endif
#endif
}

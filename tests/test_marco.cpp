// The frame: stdio pass-throughs, argument checks, twins and the guard at
// the C boundary.
#include <cstdio>
#include <stdexcept>
#include <string>

#define ZUZIVE_MODULO ZZ_MODULO_ZUZIVE
#include "comun/marco.h"
#include "vezurev.h"
#include "zuzive.h"
#include "zz_test.h"

namespace {

class Paso : public zztest::ConTemporal {};

TEST_F(Paso, SetvbufDejaElFlujoSinBufferYFputcEscribeEnseguida) {
  std::string ruta = tmp_.en("a.bin");
  FILE *f = std::fopen(ruta.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f_lc_setvbuf(f), 0);
  EXPECT_EQ(f_lc_fputc('x', f), 'x');
  EXPECT_EQ(zztest::lee_fichero(ruta), "x");  // no flush needed
  // -1 is the byte 0xFF, and fputc answers 255.
  EXPECT_EQ(f_lc_fputc(-1, f), 255);
  EXPECT_EQ(zztest::lee_fichero(ruta), std::string("x\xff"));
  std::fclose(f);
}

TEST_F(Paso, LecturaPosicionYUngetc) {
  std::string ruta = tmp_.en("b.txt");
  zztest::escribe_fichero(ruta, "ab\ncd");
  FILE *f = std::fopen(ruta.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  zztest::Grabadora g;
  EXPECT_EQ(f_lc_fgetc(f), 'a');
  fpos_t pos;
  EXPECT_EQ(f_lc_fgetpos(f, &pos), 0);
  EXPECT_EQ(f_getc_sin_error(f), 'b');
  EXPECT_EQ(f_lc_fsetpos(f, &pos), 0);
  char buf[8];
  EXPECT_EQ(f_lc_fgets(buf, sizeof buf, f), buf);
  EXPECT_STREQ(buf, "b\n");
  f_lc_ungetc('Z', f);
  EXPECT_EQ(f_lc_fgetc(f), 'Z');
  f_lc_ungetc(EOF, f);  // ungetc answers EOF, which is what was asked
  EXPECT_EQ(g.cuantos(), 0u);
  f_lc_rewind(f);
  EXPECT_EQ(f_lc_fgetc(f), 'a');
  while (f_lc_fgetc(f) != EOF) {
  }
  EXPECT_NE(f_lc_feof(f), 0);
  EXPECT_EQ(f_lc_ferror(f), 0);
  EXPECT_EQ(f_lc_fflush(f), 0);
  EXPECT_GE(f_lc_fflushall(), 4);  // stdin, stdout, stderr and f at least
  std::fclose(f);
}

// ---- checks, twins and the guard ------------------------------------------------

int i_con_comprobacion(const char *stream, int valor) {
  if (!ZZ_NO_NULO(stream)) return -1;
  ZZ_COMPRUEBA(valor > 0);
  return valor;
}

TEST(Marco, LaComprobacionInformaElTextoTalCualYNoSigueSiEsNulo) {
  zztest::Grabadora g;
  EXPECT_EQ(i_con_comprobacion(nullptr, 5), -1);
  EXPECT_EQ(i_con_comprobacion("x", -3), -3);  // goes on after a failed check
  auto v = g.informes();
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].condicion, "(stream) != NULL");
  EXPECT_EQ(v[0].modulo, "zuzive (ZUZIVE.DLL)");
  EXPECT_GT(v[0].linea, 0);
  EXPECT_EQ(v[1].condicion, "valor > 0");
}

std::u16string s_visto;
bool s_visto_nulo;
int i_forma_ancha(const char16_t *nombre) {
  s_visto_nulo = nombre == nullptr;
  s_visto = nombre ? nombre : u"";
  return 7;
}

TEST(Marco, ElGemeloConvierteLlamaYLibera) {
  int64_t antes = dudaved_bloques_vivos();
  EXPECT_EQ(i_forma_ancha(ZZ_ANCHO("año\xff")), 7);
  EXPECT_EQ(s_visto, (std::u16string(u"año") + char16_t(0xDCFF)));
  EXPECT_EQ(dudaved_bloques_vivos(), antes);
  EXPECT_EQ(i_forma_ancha(ZZ_ANCHO(nullptr)), 7);
  EXPECT_TRUE(s_visto_nulo);
}

TEST(Marco, NingunaExcepcionCruzaLaFronteraC) {
  zztest::Grabadora g;
  int r = ZZ_FRONTERA(-1, { throw std::bad_alloc(); });
  EXPECT_EQ(r, -1);
  const char *p = ZZ_FRONTERA(static_cast<const char *>(nullptr), { throw std::runtime_error("x"); });
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(ZZ_FRONTERA(0, { return 5; }), 5);
  EXPECT_EQ(g.cuantos(), 2u);
  EXPECT_EQ(g.informes()[0].condicion, "sin excepciones");
  EXPECT_TRUE(g.hay_mensaje_con("std::bad_alloc"));
}

TEST(Marco, ElInformeDeLaFronteraSigueLaRanura) {
  const struct {
    int ranura;
    const char *frontera, *desconocida;
  } casos[] = {{8, "exception at the library's boundary: ", "unknown exception"},
               {0, "excepción en la frontera de la biblioteca: ", "excepción desconocida"}};
  for (const auto &c : casos) {
    zuzive_pon_idioma(c.ranura);
    zztest::Grabadora g;
    ZZ_FRONTERA(0, { throw 7; });
    ZZ_FRONTERA(0, { throw std::runtime_error("x"); });
    ASSERT_EQ(g.cuantos(), 2u);
    EXPECT_EQ(g.informes()[0].mensaje, std::string(c.frontera) + c.desconocida);
    EXPECT_EQ(g.informes()[1].mensaje, std::string(c.frontera) + "x");
  }
  zuzive_pon_idioma(-1);
}

TEST(Marco, LiberarResultados) {
  zztest::Grabadora g;
  void *b = dudaved_malloc(4);
  zuzive_libera(&b);
  EXPECT_EQ(b, nullptr);
  zuzive_libera(&b);
  EXPECT_EQ(g.cuantos(), 0u);
  zuzive_libera(nullptr);
  EXPECT_TRUE(g.hay_condicion("(bloque) != NULL"));
}

}  // namespace

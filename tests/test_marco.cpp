// The frame: stdio pass-throughs, argument checks, twins, the guard at the
// C boundary and what a call owns when a report throws.
#include <cerrno>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#ifndef _WIN32
#include <stdio_ext.h>
#endif

#define ZUZIVE_MODULO ZZ_MODULO_ZUZIVE
#include "comun/marco.h"
#include "fichmem.h"
#include "fichmem_part.h"
#ifndef _WIN32
#include "llamadas.h"
#endif
#include "vezurev.h"
#include "vxcompartida.h"
#include "vxmutex.h"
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

// ---- a sink that throws --------------------------------------------------------

// The application's sink is C++ code and may throw from any report. The
// guard at the C boundary stops the exception there, and what the call owned
// when the report threw (its texts, buffers and half-made records) goes
// with it: no tracked block is left live.
class SumideroQueLanza : public zztest::ConTemporal {
 protected:
  void TearDown() override {
#ifndef _WIN32
    zuzive::plataforma::restaura_llamadas();
#endif
    ConTemporal::TearDown();
  }
  // Runs the calls with a sink that throws from the first report; answers
  // how many tracked blocks they left live.
  int64_t quedan(const std::function<void()> &llamada) {
    zztest::Grabadora g;
    bool lanzado = false;
    g.al_informar = [&](const zztest::Informe &) {
      if (lanzado) return;
      lanzado = true;
      throw std::runtime_error("el sumidero lanza");
    };
    const int64_t antes = dudaved_bloques_vivos();
    bool cruza = false;
    try {
      llamada();
    } catch (...) {
      cruza = true;
    }
    const int64_t despues = dudaved_bloques_vivos();
    EXPECT_TRUE(lanzado) << "no report was made";
    EXPECT_FALSE(cruza) << "the exception crossed the C boundary";
    EXPECT_TRUE(g.hay_mensaje_con("el sumidero lanza")) << "the boundary did not report it";
    return despues - antes;
  }
  FILE *abre(const char *nombre, const char16_t *modo) {
    return f_lc_fopen_u(zuzive::detail::de_utf8(tmp_.en(nombre)).c_str(), modo, "prueba", __LINE__);
  }
  std::u16string ancho(const char *nombre) { return zuzive::detail::de_utf8(tmp_.en(nombre)); }
};

#ifndef _WIN32
// The library's flush of one stream fails as an I/O error does (glibc drops
// the buffer); every other flush is the real one. (Through the POSIX
// backend's call table: the cases that use it are POSIX only.)
FILE *s_falla_al_vaciar = nullptr;
int i_vaciado_que_falla(FILE *f) {
  if (!f || f != s_falla_al_vaciar) return std::fflush(f);
  __fpurge(f);
  errno = EIO;
  return EOF;
}
#endif

TEST_F(SumideroQueLanza, LoQueLaLlamadaTeniaSeLibera) {
#ifndef _WIN32
  namespace pl = zuzive::plataforma;
#endif
  zztest::Entorno en_prueba("ENPRUEBA", "1");
  zuzive_inicializa();  // the library mutex, made on first use, stays
  // Each case sets up what it needs, makes the one call that reports, and
  // puts everything away again: the blocks live at its end are those live at
  // its start.
  const struct {
    const char *que;
    std::function<void()> caso;
  } casos[] = {
#ifndef _WIN32
      {"a close whose flush fails",
       [&] {
         FILE *f = abre("a.txt", u"wb");
         f_lc_fwrite("abc", 1, 3, f, "prueba", 1);
         s_falla_al_vaciar = f;
         pl::llamadas().fflush = i_vaciado_que_falla;
         lc_fclose(f);
         pl::restaura_llamadas();
       }},
#endif
      {"a close at the end that is not at the end",
       [&] {
         FILE *f = abre("b.txt", u"wb");
         f_lc_fwrite("abc", 1, 3, f, "prueba", 1);
         zuzive_fseek_i64(f, 0, SEEK_SET);
         lc_fclose_al_final(f);
       }},
#ifndef _WIN32
      {"flushing every stream when one fails",
       [&] {
         FILE *f = abre("c.txt", u"wb");
         f_lc_fwrite("abc", 1, 3, f, "prueba", 1);
         s_falla_al_vaciar = f;
         pl::llamadas().fflush = i_vaciado_que_falla;
         f_lc_fflushall();
         pl::restaura_llamadas();
         lc_fclose(f);
       }},
#endif
      {"a read that comes short",
       [&] {
         zztest::escribe_fichero(tmp_.en("d.txt"), "abc");
         FILE *f = abre("d.txt", u"rb");
         char b[8];
         f_lc_fread(b, 1, sizeof b, f, "prueba", 1);
         lc_fclose(f);
       }},
      {"a read into no buffer",
       [&] {
         zztest::escribe_fichero(tmp_.en("e.txt"), "abc");
         FILE *f = abre("e.txt", u"rb");
         f_lc_fread(nullptr, 1, 3, f, "prueba", 1);
         lc_fclose(f);
       }},
      {"a write from no buffer",
       [&] {
         FILE *f = abre("f.txt", u"wb");
         f_lc_fwrite(nullptr, 1, 3, f, "prueba", 1);
         lc_fclose(f);
       }},
      {"a seek before the start",
       [&] {
         FILE *f = abre("g.txt", u"wb");
         lc_fseek(f, -5, SEEK_SET);
         lc_fclose(f);
       }},
      {"the size of a file that is not there", [&] { cdir_longitud_fichero_u(ancho("no_esta").c_str()); }},
      {"the check that a file is not open, for an open one",
       [&] {
         FILE *f = abre("h.txt", u"wb");
         zuzive_comprobar_fichero_no_esta_abierto(ancho("h.txt").c_str());
         lc_fclose(f);
       }},
      {"a part that is not Base64", [] { fichmem_part_crea_de_parte_base64(u"@@@@"); }},
      {"a part record for no memory file",
       [] {
         fichmem_t *nada = nullptr;
         fichmem_part_crea(&nada);
       }},
      {"a part past the last position",
       [] {
         fichmem_part_t *p = fichmem_part_crea_de_parte_base64(u"QUJD");
         fichmem_part_anade_parte_base64(p, u"QUJD", 0xFFFFFFFFu);
         fichmem_part_destruye(&p);
       }},
      {"a memory file of Base64 text that decodes to nothing", [] { fichmem_crea_desde_cadena_base64(""); }},
      {"a segment made again larger than it is",
       [] {
         vxcompartida_t *v = vxcompartida_nousar_crea_memoria_global(u"T", u"I", 100);
         vxcompartida_nousar_crea_memoria_global(u"T", u"I", 5000);
         vxcompartida_nousar_destruye(&v);
       }},
      {"a second mutex of one name in the process",
       [] {
         vxmutex_t *a = vxmutex_crea_u(u"doble");
         vxmutex_crea_u(u"doble");
         vxmutex_destruye(&a);
       }},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(c.que);
    EXPECT_EQ(quedan(c.caso), 0);
  }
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

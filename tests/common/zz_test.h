// Shared test helpers: a sink that records every report, a temporary
// directory, recorders for the replaceable sleep and C-runtime calls, an
// environment guard, a bounded wait, and child processes that re-run this
// test binary as a helper.
#ifndef ZZ_TEST_H
#define ZZ_TEST_H

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "zuzive_soporte.h"
#include "zz_proceso.h"

namespace zztest {

struct Informe {
  zuzive_tipo_informe tipo;
  std::string condicion;
  std::string modulo;  // "" when the report had none
  bool con_modulo;
  int linea;
  std::string mensaje;  // "" when the report had none
  bool con_mensaje;
  unsigned segundos;
  int codigo_salida;
};

// Installs itself as the sink while alive; restores the default at the end.
// Retry prompts return at once.
class Grabadora {
 public:
  Grabadora();
  ~Grabadora();
  std::vector<Informe> informes() const;
  size_t cuantos() const;
  size_t cuantos(zuzive_tipo_informe tipo) const;
  // True when some report has this condition text.
  bool hay_condicion(const std::string &condicion) const;
  // True when some report's message contains the text.
  bool hay_mensaje_con(const std::string &trozo) const;
  void limpia();
  // Called for every report (after it was recorded), e.g. to stop an
  // endless retry loop by throwing or exiting.
  std::function<void(const Informe &)> al_informar;

 private:
  static void sumidero(const zuzive_informe *inf, void *ctx);
  mutable std::mutex m_;
  std::vector<Informe> v_;
};

// Replaces the platform sleep while alive: records every pause and returns
// at once (or sleeps for real when `real`).
class Dormidas {
 public:
  explicit Dormidas(bool real = false);
  ~Dormidas();
  std::vector<uint32_t> pausas() const;
  uint64_t total_ms() const;
  void limpia();
  std::function<void(uint32_t)> al_dormir;

 private:
  static void dormir(uint32_t ms, void *ctx);
  bool real_;
  mutable std::mutex m_;
  std::vector<uint32_t> v_;
};

// Sets (or, with null, unsets) an environment variable while alive, and
// puts back what was there.
class Entorno {
 public:
  Entorno(const char *nombre, const char *valor);
  ~Entorno();
  Entorno(const Entorno &) = delete;
  Entorno &operator=(const Entorno &) = delete;

 private:
  const char *nombre_;
  bool habia_;
  std::string antes_;
};

#ifndef _WIN32
// Recorders over the POSIX backend's replaceable call table (llamadas.h).
// Records the (size, count) of every C-runtime read while alive.
class Lecturas {
 public:
  Lecturas();
  ~Lecturas();
  std::vector<std::pair<size_t, size_t>> llamadas() const;

 private:
  static size_t lee(void *b, size_t t, size_t n, FILE *f);
  static inline Lecturas *s_actual = nullptr;
  mutable std::mutex m_;
  std::vector<std::pair<size_t, size_t>> v_;
};

// Records the (size, count) of every C-runtime write while alive; the first
// `cortas` writes let only half of their bytes out and fail with EIO.
class Escrituras {
 public:
  explicit Escrituras(int cortas = 0);
  ~Escrituras();
  std::vector<std::pair<size_t, size_t>> llamadas() const;

 private:
  static size_t escribe(const void *b, size_t t, size_t n, FILE *f);
  static inline Escrituras *s_actual = nullptr;
  int cortas_;
  mutable std::mutex m_;
  std::vector<std::pair<size_t, size_t>> v_;
};
#endif

// A reusable barrier for n threads, over a mutex and a condition variable.
// (std::barrier of the mingw-w64 C++ runtime, which has no futex to wait on,
// can miss the wake-up of its last arrival and leave every thread waiting.)
class Barrera {
 public:
  explicit Barrera(int n) : n_(n) {}
  void espera() {
    std::unique_lock<std::mutex> l(m_);
    const uint64_t fase = fase_;
    if (++llegados_ == n_) {
      llegados_ = 0;
      ++fase_;
      cv_.notify_all();
      return;
    }
    cv_.wait(l, [&] { return fase_ != fase; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  const int n_;
  int llegados_ = 0;
  uint64_t fase_ = 0;
};

// Polls until the condition holds and says whether it did. The deadline
// only keeps a broken test from hanging: it is no ordering, so it is long.
bool espera_hasta(const std::function<bool()> &condicion, int segundos = 60);
// Waits for a file to appear, as children signal that they are ready.
bool espera_fichero(const std::string &ruta, int segundos = 60);

// A fresh directory under TMPDIR (or /tmp), removed with its contents.
// Every test program runs with a TMPDIR of its own, made at start and
// removed at exit, so a directory that a child (a death test, a killed
// helper) never removed goes with it. On Windows the base is ZZ_TMPDIR
// (the build's, in its Windows form: under Wine TMPDIR is the Unix side's
// and TMP and TEMP are the prefix's), else TMP, else TEMP; the program's own
// folder is given to its children as ZZ_TMPDIR, TMP and TEMP. Its names use
// '/', which Windows takes as well.
class DirectorioTemporal {
 public:
  DirectorioTemporal();
  ~DirectorioTemporal();
  const std::string &ruta() const { return ruta_; }
  std::string en(const std::string &nombre) const { return ruta_ + "/" + nombre; }

 private:
  std::string ruta_;
};

// Fixture: a temporary directory and a private object directory of its own
// (XDG_RUNTIME_DIR pointed inside it), so named objects of one test never
// meet another's.
class ConTemporal : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  DirectorioTemporal tmp_;
  std::string xdg_anterior_;
  bool habia_xdg_ = false;
};

// The catalogue slot of the English texts that the tests compare with.
constexpr int k_ranura_ingles = 8;

// Fixture: ConTemporal with the messages in English.
class ConTemporalIngles : public ConTemporal {
 protected:
  void SetUp() override;
  void TearDown() override;
};

#ifndef _WIN32
// Names longer than the system's path limit, without the system's help: the
// descriptor (O_PATH) of the absolute directory `dir` reached one component
// at a time, or -1; and removal of everything under the entry `nombre` of
// the directory descriptor, then of the entry itself.
int abre_dir_por_partes(const std::string &dir);
void borra_por_partes(int dirfd, const char *nombre);
#endif

// How many times a loop of kernel-object calls goes round: n on POSIX, a
// tenth of it (at least 10) on Windows, where under Wine every such call is a
// round trip to the Wine server (some 130 us a mutex entry and exit). For
// loops that repeat a call to catch what goes wrong only now and then, never
// for counts a test's result depends on.
constexpr int vueltas(int n) {
#ifdef _WIN32
  return n / 10 > 10 ? n / 10 : (n < 10 ? n : 10);
#else
  return n;
#endif
}

// Marks, at the start of a test, a behaviour that exists only on POSIX
// systems: on Windows the test is skipped with the reason. Its body, when it
// calls POSIX interfaces, stands between #ifndef _WIN32 and #endif.
#ifdef _WIN32
#define ZZ_SOLO_POSIX(razon) GTEST_SKIP() << "POSIX only: " << (razon)
#else
#define ZZ_SOLO_POSIX(razon) static_cast<void>(razon)
#endif

}  // namespace zztest

#endif

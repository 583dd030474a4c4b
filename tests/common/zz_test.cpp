// Shared test helpers and the test programs' main, which also runs the
// child helpers when the binary is started as one (their system side is
// zz_proceso.cpp).
#include "zz_test.h"

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include "llamadas.h"
#endif
#include "plataforma.h"

namespace zztest {

// ---- Grabadora ------------------------------------------------------------

Grabadora::Grabadora() { zuzive_pon_sumidero(&Grabadora::sumidero, this); }
Grabadora::~Grabadora() { zuzive_pon_sumidero(nullptr, nullptr); }

// Null texts become empty strings, and con_modulo and con_mensaje keep the difference between a
// text that was null and one that was empty.
void Grabadora::sumidero(const zuzive_informe *inf, void *ctx) {
  auto *g = static_cast<Grabadora *>(ctx);
  Informe i{inf->tipo,
            inf->condicion ? inf->condicion : "",
            inf->modulo ? inf->modulo : "",
            inf->modulo != nullptr,
            inf->linea,
            inf->mensaje ? inf->mensaje : "",
            inf->mensaje != nullptr,
            inf->segundos,
            inf->codigo_salida};
  {
    std::lock_guard<std::mutex> l(g->m_);
    g->v_.push_back(i);
  }
  // Runs with m_ already released, so the hook may call informes, cuantos or limpia on this
  // recorder without deadlock. It gets the local copy, and the report stays recorded even when the
  // hook throws.
  if (g->al_informar) g->al_informar(i);
}

std::vector<Informe> Grabadora::informes() const {
  std::lock_guard<std::mutex> l(m_);
  return v_;
}
size_t Grabadora::cuantos() const {
  std::lock_guard<std::mutex> l(m_);
  return v_.size();
}
size_t Grabadora::cuantos(zuzive_tipo_informe tipo) const {
  std::lock_guard<std::mutex> l(m_);
  size_t n = 0;
  for (auto &i : v_) n += i.tipo == tipo;
  return n;
}
bool Grabadora::hay_condicion(const std::string &c) const {
  std::lock_guard<std::mutex> l(m_);
  for (auto &i : v_)
    if (i.condicion == c) return true;
  return false;
}
bool Grabadora::hay_mensaje_con(const std::string &t) const {
  std::lock_guard<std::mutex> l(m_);
  for (auto &i : v_)
    if (i.mensaje.find(t) != std::string::npos) return true;
  return false;
}
void Grabadora::limpia() {
  std::lock_guard<std::mutex> l(m_);
  v_.clear();
}

// ---- Dormidas -------------------------------------------------------------

Dormidas::Dormidas(bool real) : real_(real) { zuzive::plataforma::pon_dormir(&Dormidas::dormir, this); }
Dormidas::~Dormidas() { zuzive::plataforma::pon_dormir(nullptr, nullptr); }

void Dormidas::dormir(uint32_t ms, void *ctx) {
  auto *d = static_cast<Dormidas *>(ctx);
  {
    std::lock_guard<std::mutex> l(d->m_);
    d->v_.push_back(ms);
  }
  // The pause is recorded first and the lock is free, so a hook that reads pausas().size() counts
  // the current pause too: it sees 3 during the third.
  if (d->al_dormir) d->al_dormir(ms);
  if (d->real_) zuzive::plataforma::dormir_real_ms(ms);
}
std::vector<uint32_t> Dormidas::pausas() const {
  std::lock_guard<std::mutex> l(m_);
  return v_;
}
uint64_t Dormidas::total_ms() const {
  std::lock_guard<std::mutex> l(m_);
  uint64_t t = 0;
  for (auto p : v_) t += p;
  return t;
}
void Dormidas::limpia() {
  std::lock_guard<std::mutex> l(m_);
  v_.clear();
}

#ifndef _WIN32
// ---- C-runtime call recorders --------------------------------------------

Lecturas::Lecturas() {
  // The table entry is a plain function with no context argument, so lee finds its recorder
  // through s_actual. That must be set before the entry is installed, and it allows one live
  // Lecturas at a time.
  s_actual = this;
  zuzive::plataforma::llamadas().fread = &Lecturas::lee;
}
Lecturas::~Lecturas() {
  // The table is put back first, so that a later read does not reach lee with s_actual null.
  zuzive::plataforma::restaura_llamadas();
  s_actual = nullptr;
}
std::vector<std::pair<size_t, size_t>> Lecturas::llamadas() const {
  std::lock_guard<std::mutex> l(m_);
  return v_;
}
size_t Lecturas::lee(void *b, size_t t, size_t n, FILE *f) {
  {
    std::lock_guard<std::mutex> l(s_actual->m_);
    s_actual->v_.emplace_back(t, n);
  }
  return std::fread(b, t, n, f);
}

Escrituras::Escrituras(int cortas) : cortas_(cortas) {
  s_actual = this;
  zuzive::plataforma::llamadas().fwrite = &Escrituras::escribe;
}
Escrituras::~Escrituras() {
  zuzive::plataforma::restaura_llamadas();
  s_actual = nullptr;
}
std::vector<std::pair<size_t, size_t>> Escrituras::llamadas() const {
  std::lock_guard<std::mutex> l(m_);
  return v_;
}
// With cortas 2 the first two calls see 2 and 1 and are cut short; the third sees 0 and writes in
// full. The counter is taken under the lock, so concurrent writers each use up one.
size_t Escrituras::escribe(const void *b, size_t t, size_t n, FILE *f) {
  bool corta;
  {
    std::lock_guard<std::mutex> l(s_actual->m_);
    s_actual->v_.emplace_back(t, n);
    corta = s_actual->cortas_-- > 0;
  }
  if (!corta) return std::fwrite(b, t, n, f);
  // Half is counted in items: 10 items let 5 out, a single item lets none out. errno is set after
  // the real write, which could otherwise change it.
  size_t hecho = std::fwrite(b, t, n / 2, f);
  errno = EIO;
  return hecho;
}
#endif

// ---- bounded waits ------------------------------------------------------------

bool espera_hasta(const std::function<bool()> &condicion, int segundos) {
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
  for (;;) {
    // Tested before the deadline is looked at, so the condition gets at least one try even with
    // segundos 0.
    if (condicion()) return true;
    if (std::chrono::steady_clock::now() >= fin) return false;
    // Sleeps for real: through the replaceable sleep, a live Dormidas would record these polls and
    // turn the loop into a spin.
    zuzive::plataforma::dormir_real_ms(1);
  }
}

bool espera_fichero(const std::string &ruta, int segundos) {
  return espera_hasta([&] { return existe(ruta); }, segundos);
}

// ---- environment ------------------------------------------------------------

Entorno::Entorno(const char *nombre, const char *valor) : nombre_(nombre) {
  const char *a = std::getenv(nombre);
  habia_ = a != nullptr;
  if (a) antes_ = a;
  pon_entorno(nombre, valor);
}

Entorno::~Entorno() { pon_entorno(nombre_, habia_ ? antes_.c_str() : nullptr); }

// ---- directories ------------------------------------------------------------

DirectorioTemporal::DirectorioTemporal() : ruta_(directorio_nuevo()) {}
DirectorioTemporal::~DirectorioTemporal() { borra_arbol(ruta_); }

void ConTemporal::SetUp() {
  const char *x = std::getenv("XDG_RUNTIME_DIR");
  habia_xdg_ = x != nullptr;
  if (x) xdg_anterior_ = x;
  std::string xdg = tmp_.en("run");
  crea_directorio(xdg);
  pon_entorno("XDG_RUNTIME_DIR", xdg.c_str());
  // The library caches its private directory, so it must forget it after the variable changes, or
  // this test would go on using the earlier one.
  zuzive::plataforma::olvida_directorio_privado();
}
void ConTemporal::TearDown() {
  pon_entorno("XDG_RUNTIME_DIR", habia_xdg_ ? xdg_anterior_.c_str() : nullptr);
  zuzive::plataforma::olvida_directorio_privado();
}

void ConTemporalIngles::SetUp() {
  ConTemporal::SetUp();
  zuzive_pon_idioma(k_ranura_ingles);
}
void ConTemporalIngles::TearDown() {
  zuzive_pon_idioma(-1);
  ConTemporal::TearDown();
}

#ifndef _WIN32
// The test's own walk down a long name, one component at a time: the
// descriptor of the directory `dir` (absolute), or -1.
int abre_dir_por_partes(const std::string &dir) {
  int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  size_t i = 1;
  while (fd >= 0 && i < dir.size()) {
    size_t j = dir.find('/', i);
    if (j == std::string::npos) j = dir.size();
    std::string parte = dir.substr(i, j - i);
    // An empty part, as between the slashes of "/a//b", duplicates the descriptor, so that the
    // close below is right in both cases. A failed step leaves -1, which ends the loop and is
    // returned.
    int sig = parte.empty() ? ::dup(fd) : ::openat(fd, parte.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = sig;
    i = j + 1;
  }
  return fd;
}

// Removes what lies under the directory descriptor, then the entry itself.
void borra_por_partes(int dirfd, const char *nombre) {
  // O_NOFOLLOW makes a symbolic link fail to open here, so the link itself is unlinked and its
  // target is left alone.
  int fd = ::openat(dirfd, nombre, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ::unlinkat(dirfd, nombre, 0);
    return;
  }
  // From here the stream owns fd and closedir closes it; only when fdopendir fails is it closed
  // directly.
  if (DIR *d = ::fdopendir(fd)) {
    // The names are gathered before anything is removed, since deleting entries during a readdir
    // walk may change what it returns.
    std::vector<std::string> dentro;
    while (dirent *e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) dentro.push_back(e->d_name);
    for (auto &n : dentro) borra_por_partes(::dirfd(d), n.c_str());
    ::closedir(d);
  } else {
    ::close(fd);
  }
  ::unlinkat(dirfd, nombre, AT_REMOVEDIR);
}
#endif

}  // namespace zztest

int main(int argc, char **argv) {
  zztest::crea_raiz();
  // A child returns here, before GoogleTest sees the helper's arguments or runs a test.
  if (const auto codigo = zztest::corre_si_es_hija(argc, argv)) return *codigo;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

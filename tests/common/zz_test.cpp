// Shared test helpers and the test programs' main, which also runs the
// child helpers when the binary is started as one.
#include "zz_test.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "llamadas.h"
#include "plataforma.h"

namespace zztest {

// ---- Grabadora ------------------------------------------------------------

Grabadora::Grabadora() { zuzive_pon_sumidero(&Grabadora::sumidero, this); }
Grabadora::~Grabadora() { zuzive_pon_sumidero(nullptr, nullptr); }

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

// ---- C-runtime call recorders --------------------------------------------

Lecturas::Lecturas() {
  s_actual = this;
  zuzive::plataforma::llamadas().fread = &Lecturas::lee;
}
Lecturas::~Lecturas() {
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
size_t Escrituras::escribe(const void *b, size_t t, size_t n, FILE *f) {
  bool corta;
  {
    std::lock_guard<std::mutex> l(s_actual->m_);
    s_actual->v_.emplace_back(t, n);
    corta = s_actual->cortas_-- > 0;
  }
  if (!corta) return std::fwrite(b, t, n, f);
  size_t hecho = std::fwrite(b, t, n / 2, f);
  errno = EIO;
  return hecho;
}

// ---- bounded waits ------------------------------------------------------------

bool espera_hasta(const std::function<bool()> &condicion, int segundos) {
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(segundos);
  for (;;) {
    if (condicion()) return true;
    if (std::chrono::steady_clock::now() >= fin) return false;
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
  if (valor)
    setenv(nombre, valor, 1);
  else
    unsetenv(nombre);
}

Entorno::~Entorno() {
  if (habia_)
    setenv(nombre_, antes_.c_str(), 1);
  else
    unsetenv(nombre_);
}

// ---- directories ------------------------------------------------------------

namespace {
void i_borra_arbol(const std::string &ruta) {
  struct stat st;
  if (lstat(ruta.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    chmod(ruta.c_str(), 0700);
    if (DIR *d = opendir(ruta.c_str())) {
      while (dirent *e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        i_borra_arbol(ruta + "/" + e->d_name);
      }
      closedir(d);
    }
    rmdir(ruta.c_str());
  } else {
    unlink(ruta.c_str());
  }
}
}  // namespace

namespace {
std::string i_directorio_nuevo() {
  const char *base = std::getenv("TMPDIR");
  std::string plantilla = std::string(base && *base ? base : "/tmp") + "/zuzive-test-XXXXXX";
  std::vector<char> b(plantilla.begin(), plantilla.end());
  b.push_back(0);
  if (!mkdtemp(b.data())) std::abort();
  return b.data();
}
}  // namespace

DirectorioTemporal::DirectorioTemporal() : ruta_(i_directorio_nuevo()) {}
DirectorioTemporal::~DirectorioTemporal() { i_borra_arbol(ruta_); }

void ConTemporal::SetUp() {
  const char *x = std::getenv("XDG_RUNTIME_DIR");
  habia_xdg_ = x != nullptr;
  if (x) xdg_anterior_ = x;
  std::string xdg = tmp_.en("run");
  mkdir(xdg.c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
  zuzive::plataforma::olvida_directorio_privado();
}
void ConTemporal::TearDown() {
  if (habia_xdg_)
    setenv("XDG_RUNTIME_DIR", xdg_anterior_.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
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

// The program's own TMPDIR. Children (helpers, death tests) inherit it and
// make none of their own; only the process that made it removes it, so a
// forked child that calls exit leaves it to its parent.
namespace {
std::string s_raiz;
pid_t s_pid_raiz = -1;

void i_quita_raiz() {
  if (getpid() == s_pid_raiz) i_borra_arbol(s_raiz);
}

void i_crea_raiz() {
  if (std::getenv("ZZ_TEST_RAIZ")) return;
  s_raiz = i_directorio_nuevo();
  // Tests that run a child as a second user reach their folders through
  // this one: let others pass through it, never list it.
  chmod(s_raiz.c_str(), 0711);
  s_pid_raiz = getpid();
  setenv("TMPDIR", s_raiz.c_str(), 1);
  setenv("ZZ_TEST_RAIZ", s_raiz.c_str(), 1);
  std::atexit(i_quita_raiz);
}
}  // namespace

// ---- children ---------------------------------------------------------------

namespace {
std::map<std::string, funcion_hija> &i_hijas() {
  static std::map<std::string, funcion_hija> m;
  return m;
}
}  // namespace

bool registra_hija(const char *nombre, funcion_hija f) {
  i_hijas()[nombre] = f;
  return true;
}

int Hijo::espera() {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  pid = -1;
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

void Hijo::mata(int senal) {
  if (pid > 0) kill(pid, senal);
}

Hijo hijo_lanza(const std::string &nombre, const std::vector<std::string> &args) {
  std::vector<std::string> todo = {"/proc/self/exe", "--zz-hija", nombre};
  todo.insert(todo.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &s : todo) argv.push_back(const_cast<char *>(s.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  Hijo h;
  h.pid = fork();
  if (h.pid == 0) {
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  return h;
}

int hijo_ejecuta(const std::string &nombre, const std::vector<std::string> &args) {
  return hijo_lanza(nombre, args).espera();
}

std::string lee_fichero(const std::string &ruta) {
  std::ifstream f(ruta, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void escribe_fichero(const std::string &ruta, const std::string &contenido) {
  std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
  f.write(contenido.data(), static_cast<std::streamsize>(contenido.size()));
}

bool existe(const std::string &ruta) {
  struct stat st;
  return lstat(ruta.c_str(), &st) == 0;
}

// The test's own walk down a long name, one component at a time: the
// descriptor of the directory `dir` (absolute), or -1.
int abre_dir_por_partes(const std::string &dir) {
  int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  size_t i = 1;
  while (fd >= 0 && i < dir.size()) {
    size_t j = dir.find('/', i);
    if (j == std::string::npos) j = dir.size();
    std::string parte = dir.substr(i, j - i);
    int sig = parte.empty() ? ::dup(fd) : ::openat(fd, parte.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    fd = sig;
    i = j + 1;
  }
  return fd;
}

// Removes what lies under the directory descriptor, then the entry itself.
void borra_por_partes(int dirfd, const char *nombre) {
  int fd = ::openat(dirfd, nombre, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    ::unlinkat(dirfd, nombre, 0);
    return;
  }
  if (DIR *d = ::fdopendir(fd)) {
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

}  // namespace zztest

int main(int argc, char **argv) {
  zztest::i_crea_raiz();
  if (argc >= 3 && std::strcmp(argv[1], "--zz-hija") == 0) {
    auto &h = zztest::i_hijas();
    auto it = h.find(argv[2]);
    if (it == h.end()) {
      std::fprintf(stderr, "no such child helper: %s\n", argv[2]);
      return 127;
    }
    std::vector<std::string> args(argv + 3, argv + argc);
    return it->second(args);
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

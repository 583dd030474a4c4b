// Shared test helpers and the test programs' main, which also runs the
// child helpers when the binary is started as one.
#include "zz_test.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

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

DirectorioTemporal::DirectorioTemporal() {
  const char *base = std::getenv("TMPDIR");
  std::string plantilla = std::string(base && *base ? base : "/tmp") + "/zuzive-test-XXXXXX";
  std::vector<char> b(plantilla.begin(), plantilla.end());
  b.push_back(0);
  if (!mkdtemp(b.data())) std::abort();
  ruta_ = b.data();
}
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

}  // namespace zztest

int main(int argc, char **argv) {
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

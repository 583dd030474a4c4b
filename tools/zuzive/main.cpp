// zuzive: the library's demo tool. `zuzive help` lists the subcommands.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <cstring>
#include <string>

#include "comandos.h"
#include "dorudar.h"
#include "messages/mensajes.h"
#include "unicode.h"
#include "vazavere.h"
#include "zuzive.h"

namespace zztool {

namespace {
std::vector<Comando> &i_lista() {
  static std::vector<Comando> v;
  return v;
}
}  // namespace

bool registra(const Comando &c) {
  i_lista().push_back(c);
  return true;
}

const std::vector<Comando> &comandos() {
  auto &v = i_lista();
  std::sort(v.begin(), v.end(), [](const Comando &a, const Comando &b) { return std::strcmp(a.nombre, b.nombre) < 0; });
  return v;
}

int uso_incorrecto(const Comando &c, const std::string &motivo) {
  if (!motivo.empty()) std::fprintf(stderr, "zuzive %s: %s\n", c.nombre, motivo.c_str());
  std::fprintf(stderr, "%s", c.uso);
  return SALIDA_USO;
}

namespace {
void i_escribe(char16_t *texto, const char *razon) {
  std::string s = zuzive::detail::a_utf8(texto);
  widestr_nousar_destruye(&texto, "zuzive", __LINE__);
  if (razon) s += std::string(": ") + razon;
  std::fprintf(stderr, "zuzive: %s\n", s.c_str());
}
}  // namespace

int ejecuta_orden(const char *quien, const std::vector<std::string> &args, size_t desde) {
  std::vector<char *> argv;
  for (size_t i = desde; i < args.size(); ++i) argv.push_back(const_cast<char *>(args[i].c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int e = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (e != 0) {
    std::fprintf(stderr, "zuzive %s: cannot run %s: %s\n", quien, argv[0], std::strerror(e));
    return e == ENOENT ? 127 : 126;
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

void informa_no_abre(const std::string &ruta, const char *modo, int error_c) {
  std::u16string r = zuzive::detail::de_utf8(ruta), m = zuzive::detail::de_utf8(modo);
  i_escribe(copiaforu_nousar_formatea(nousar_msglocal_original_u(msg_53988), r.c_str(), m.c_str(), u"zuzive", 0),
            std::strerror(error_c));
}

void informa_no_lee(const std::string &ruta) {
  std::u16string r = zuzive::detail::de_utf8(ruta);
  i_escribe(copiaforu_nousar_formatea(u"%s %s", nousar_original_u(msg_53995), r.c_str()), nullptr);
}

void informa_no_escribe(const std::string &ruta) {
  std::u16string r = zuzive::detail::de_utf8(ruta);
  i_escribe(copiaforu_nousar_formatea(u"%s %s", nousar_msglocal_original_u(msg_53996), r.c_str()), nullptr);
}

Progreso::Progreso(const char *que, uint64_t total, uint64_t umbral)
    : que_(que), total_(total), visible_(total >= umbral && isatty(STDERR_FILENO)) {}

Progreso::~Progreso() {
  if (visible_ && ultimo_ >= 0) std::fprintf(stderr, "\n");
}

void Progreso::avanza(uint64_t hecho) {
  if (!visible_ || total_ == 0) return;
  int pct = static_cast<int>(hecho * 100 / total_);
  if (pct == ultimo_) return;
  ultimo_ = pct;
  int llenos = pct * 40 / 100;
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", que_, llenos, "========================================", 40 - llenos,
               "", pct);
  std::fflush(stderr);
}

namespace {

int i_version(const std::vector<std::string> &) {
  std::printf("zuzive %s\n", ZUZIVE_VERSION_TEXTO);
  return SALIDA_OK;
}

int i_ayuda(const std::vector<std::string> &args);

const Comando k_version{"version", "print the library version", "usage: zuzive version\n", i_version};
const Comando k_ayuda{"help", "list the subcommands, or show one's usage",
                      "usage: zuzive help [SUBCOMMAND]\n", i_ayuda};
ZZ_COMANDO(k_version);
ZZ_COMANDO(k_ayuda);

int i_ayuda(const std::vector<std::string> &args) {
  if (!args.empty()) {
    for (auto &c : comandos())
      if (args[0] == c.nombre) {
        std::printf("%s", c.uso);
        return SALIDA_OK;
      }
    std::fprintf(stderr, "zuzive: unknown subcommand '%s'\n", args[0].c_str());
    return SALIDA_USO;
  }
  std::printf("usage: zuzive SUBCOMMAND [ARGS...]   (zuzive SUBCOMMAND --help for details)\n\n");
  for (auto &c : comandos()) std::printf("  %-10s %s\n", c.nombre, c.resumen);
  return SALIDA_OK;
}

}  // namespace
}  // namespace zztool

int main(int argc, char **argv) {
  using namespace zztool;
  if (argc < 2) {
    std::fprintf(stderr, "usage: zuzive SUBCOMMAND [ARGS...]; try 'zuzive help'\n");
    return SALIDA_USO;
  }
  std::string nombre = argv[1];
  if (nombre == "--help" || nombre == "-h") nombre = "help";
  if (nombre == "--version") nombre = "version";
  for (auto &c : comandos()) {
    if (nombre != c.nombre) continue;
    std::vector<std::string> args(argv + 2, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
      std::printf("%s", c.uso);
      return SALIDA_OK;
    }
    return c.ejecuta(args);
  }
  std::fprintf(stderr, "zuzive: unknown subcommand '%s'; try 'zuzive help'\n", argv[1]);
  return SALIDA_USO;
}

// zuzive: the library's demo tool. `zuzive help` lists the subcommands.
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "comandos.h"
#include "sistema.h"
#include <zuzive/zuzive.h>
#include <zuzive/zuzive_mensajes.h>
#include <zuzive/zuzive_version.h>

#ifndef _WIN32
// Runs the tool's subcommands: each one is a Comando in a shared list, and i_principal finds the
// one named by the first argument, calls it with the remaining arguments and then checks that
// standard output was really written. The rest serves the subcommands: parsing sizes, running
// another program and passing on its exit code, reporting file errors with texts of the library's
// catalogue, and drawing a progress bar. The version and help subcommands are defined here too.
// Running a program has one implementation for Windows and one for POSIX, which hands the
// environment below to the child.
extern char **environ;
#endif

namespace zztool {

namespace {
// The list is built at the first call, so registra works even during static initialization, whose
// order between source files is not fixed.
std::vector<Comando> &i_lista() {
  static std::vector<Comando> v;
  return v;
}
}  // namespace

bool registra(const Comando &c) {
  i_lista().push_back(c);
  return true;
}

// Sorts the shared list in place at each call, by the bytes of the name. The reference is to that
// same list, so a later registra may invalidate iterators and references taken from it.
const std::vector<Comando> &comandos() {
  auto &v = i_lista();
  std::sort(v.begin(), v.end(), [](const Comando &a, const Comando &b) { return std::strcmp(a.nombre, b.nombre) < 0; });
  return v;
}

// With an empty motivo only the usage text is printed. The result is the exit code, so a
// subcommand can return this call directly.
int uso_incorrecto(const Comando &c, const std::string &motivo) {
  if (!motivo.empty()) std::fprintf(stderr, "zuzive %s: %s\n", c.nombre, motivo.c_str());
  std::fprintf(stderr, "%s", c.uso);
  return SALIDA_USO;
}

// Reads decimal digits and an optional K, M or G, in powers of 1024: "4K" gives n = 4, shifted by
// 10, which is 4096. Signs, leading spaces, zero and values above maximo are refused, and *tamanyo
// is written only on success.
bool lee_tamanyo(const std::string &texto, uint64_t maximo, uint64_t *tamanyo) {
  if (texto.empty() || texto[0] < '0' || texto[0] > '9') return false;
  size_t fin = 0;
  uint64_t n = 0;
  for (; fin < texto.size() && texto[fin] >= '0' && texto[fin] <= '9'; ++fin) {
    // Tested before the multiplication, so that n * 10 + 9 still fits in 64 bits whatever the next
    // digit is.
    if (n > (UINT64_MAX - 9) / 10) return false;
    n = n * 10 + uint64_t(texto[fin] - '0');
  }
  std::string sufijo = texto.substr(fin);
  // 99 marks a suffix that is not known, such as "k" or "KB". It must be ruled out before the
  // shift, since shifting a 64-bit value by 64 or more is undefined.
  unsigned desplaza = sufijo.empty() ? 0 : sufijo == "K" ? 10 : sufijo == "M" ? 20 : sufijo == "G" ? 30 : 99;
  // The shift must lose no high bits: with G, n may be at most 2^34 - 1.
  if (desplaza == 99 || n > (UINT64_MAX >> desplaza)) return false;
  n <<= desplaza;
  if (n == 0 || n > maximo) return false;
  *tamanyo = n;
  return true;
}


namespace {

#ifndef _WIN32
// The child of ejecuta_orden, for the signal handler; 0 when none runs.
volatile sig_atomic_t s_hijo = 0;

// Runs as a signal handler, so it may only call async-signal-safe functions, as kill is. The test
// matters because kill with id 0 would signal the tool's whole process group.
void i_pasa_senyal(int senyal) {
  if (s_hijo > 0) kill(static_cast<pid_t>(s_hijo), senyal);
}

// ejecuta_orden saves the previous actions in an array of three by the same index, and its loops
// count to 3: a signal added here needs those changed too.
constexpr int k_senyales[] = {SIGINT, SIGTERM, SIGHUP};
#endif

// A catalogue message with its %s, %d and %c filled in from campos, in order.
std::string i_rellena(int32_t id, const std::vector<std::string> &campos) {
  std::string plantilla = utf8(zuzive_mensaje_u(id)), r;
  size_t k = 0;
  for (size_t i = 0; i < plantilla.size(); ++i) {
    // Only a % directly followed by s, d or c is replaced; a form such as %5d is copied as it is.
    // "%s (%d)" with the fields "a" and "7" gives "a (7)". When the fields run out, the remaining
    // placeholders are dropped.
    if (plantilla[i] == '%' && i + 1 < plantilla.size() && std::strchr("sdc", plantilla[i + 1])) {
      if (k < campos.size()) r += campos[k++];
      ++i;
    } else {
      r += plantilla[i];
    }
  }
  return r;
}

}  // namespace

#ifdef _WIN32
namespace {

// A console's Ctrl+C and Ctrl+Break reach every process of the console, the
// command included: the tool lets the command decide and waits for it.
BOOL WINAPI i_espera_a_la_orden(DWORD suceso) { return suceso == CTRL_C_EVENT || suceso == CTRL_BREAK_EVENT; }

std::string i_texto_de_error(DWORD e) {
  wchar_t *t = nullptr;
  // The system allocates the text, which is why LocalFree follows. Inserts are ignored because
  // there are no arguments to fill them with. On failure n is 0, the string stays empty and the
  // error number is reported instead.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, e, 0, reinterpret_cast<wchar_t *>(&t), 0, nullptr);
  std::u16string w(t, t + n);
  if (t) LocalFree(t);
  while (!w.empty() && (w.back() == u'\n' || w.back() == u'\r' || w.back() == u' ' || w.back() == u'.')) w.pop_back();
  return w.empty() ? "error " + std::to_string(e) : utf8(w);
}

}  // namespace

int ejecuta_orden(const char *quien, const std::vector<std::string> &args, size_t desde) {
  std::wstring linea = linea_de_orden(args, desde);
  // Output the tool still holds in its buffers must come out before anything the command writes to
  // the same streams.
  std::fflush(nullptr);
  STARTUPINFOW inicio{};
  inicio.cb = sizeof inicio;
  PROCESS_INFORMATION proceso{};
  // Installed before the command starts, so that a Ctrl+C cannot end the tool while the command
  // runs; it is removed below whether or not the start succeeded.
  SetConsoleCtrlHandler(i_espera_a_la_orden, TRUE);
  // The command is looked up as the system does (the tool's folder, the
  // system's, then PATH, with .exe added) and gets the tool's standard
  // streams.
  int codigo;
  // CreateProcessW may write into the command line, so it needs a buffer of its own that can be
  // modified.
  if (!CreateProcessW(nullptr, linea.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &inicio, &proceso)) {
    // Read at once, before another call can replace it.
    const DWORD e = GetLastError();
    std::fprintf(stderr, "zuzive %s: cannot run %s: %s\n", quien, args[desde].c_str(), i_texto_de_error(e).c_str());
    // The shells' convention: 127 for a command not found, 126 for one that could not be run.
    codigo = e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? 127 : 126;
  } else {
    WaitForSingleObject(proceso.hProcess, INFINITE);
    DWORD st = 0;
    GetExitCodeProcess(proceso.hProcess, &st);
    CloseHandle(proceso.hThread);
    CloseHandle(proceso.hProcess);
    codigo = static_cast<int>(st);
  }
  SetConsoleCtrlHandler(i_espera_a_la_orden, FALSE);
  return codigo;
}
#else
int ejecuta_orden(const char *quien, const std::vector<std::string> &args, size_t desde) {
  std::vector<char *> argv;
  // The pointers borrow the strings of args, which must stay unchanged until the spawn.
  // args[desde] must exist, since argv[0] names the program.
  for (size_t i = desde; i < args.size(); ++i) argv.push_back(const_cast<char *>(args[i].c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // The signals wait, blocked, until the child's id is known to the handler;
  // the child starts with the mask and dispositions the tool was given.
  sigset_t senyales, antes;
  sigemptyset(&senyales);
  struct sigaction pasa{}, previas[3];
  pasa.sa_handler = i_pasa_senyal;
  sigemptyset(&pasa.sa_mask);
  for (int s : k_senyales) sigaddset(&senyales, s);
  pthread_sigmask(SIG_BLOCK, &senyales, &antes);
  posix_spawnattr_t atributos;
  posix_spawnattr_init(&atributos);
  sigset_t por_defecto;
  sigemptyset(&por_defecto);
  for (size_t i = 0; i < 3; ++i) {
    // A null new action only reads the current one, which is kept to be restored at the end.
    sigaction(k_senyales[i], nullptr, &previas[i]);
    // An ignored signal stays ignored for the child, as the shell set it.
    if (previas[i].sa_handler != SIG_IGN) {
      sigaction(k_senyales[i], &pasa, nullptr);
      sigaddset(&por_defecto, k_senyales[i]);
    }
  }
  posix_spawnattr_setsigmask(&atributos, &antes);
  posix_spawnattr_setsigdefault(&atributos, &por_defecto);
  posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself, so e is used below and not errno.
  int e = posix_spawnp(&pid, argv[0], nullptr, &atributos, argv.data(), environ);
  posix_spawnattr_destroy(&atributos);
  int codigo;
  if (e != 0) {
    std::fprintf(stderr, "zuzive %s: cannot run %s: %s\n", quien, argv[0], std::strerror(e));
    codigo = e == ENOENT ? 127 : 126;
  } else {
    s_hijo = pid;
    // Only now, with s_hijo set, are the signals let in: one that came during the spawn was held
    // pending and is forwarded to the child at this point.
    pthread_sigmask(SIG_SETMASK, &antes, nullptr);
    int st = 0;
    // A forwarded signal interrupts waitpid with EINTR, as the handler is installed without
    // SA_RESTART; the wait then goes on until the child ends.
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // Blocked again while s_hijo is cleared and the old actions are put back. A signal arriving
    // meanwhile stays pending and meets the restored action once the mask is restored.
    pthread_sigmask(SIG_BLOCK, &senyales, nullptr);
    s_hijo = 0;
    // A child ended by a signal gives 128 plus its number, as in the shells: SIGTERM, 15, gives
    // 143.
    codigo = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  // Also reached when the spawn failed, with the signals still blocked: the actions go back first,
  // then the mask.
  for (size_t i = 0; i < 3; ++i) sigaction(k_senyales[i], &previas[i], nullptr);
  pthread_sigmask(SIG_SETMASK, &antes, nullptr);
  return codigo;
}
#endif

// error_c comes in as a value, so a change of errno while the message is built does not alter the
// reason printed.
void informa_no_abre(const char *quien, const std::string &ruta, const char *modo, int error_c, int linea) {
  // The module and line are where the tool tried the open, as the
  // library's own reports give theirs.
  const std::string modulo = std::string("zuzive ") + quien;
  std::fprintf(stderr, "zuzive %s: %s, %s\n", quien,
               i_rellena(53988, {ruta, modo, modulo, std::to_string(linea)}).c_str(), std::strerror(error_c));
}

void informa_no_lee(const char *quien, const std::string &ruta) {
  std::fprintf(stderr, "zuzive %s: %s %s\n", quien, i_rellena(53995, {}).c_str(), ruta.c_str());
}

void informa_no_escribe(const char *quien, const std::string &ruta, int error_c) {
  std::fprintf(stderr, "zuzive %s: %s %s: %s\n", quien, i_rellena(53996, {}).c_str(), ruta.c_str(),
               std::strerror(error_c));
}

bool salida_escrita(const char *quien) {
  // Cleared so that a zero afterwards means the flush left no reason, for example when an earlier
  // write had already failed and only the stream's error flag remembers it. The text is then a
  // plain "write error".
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
  const int e = errno;
  std::fprintf(stderr, "zuzive %s: cannot write the output: %s\n", quien, e ? std::strerror(e) : "write error");
  return false;
}

// Whether the bar is shown is settled once, here: never for a total below umbral or when stderr is
// not a terminal.
Progreso::Progreso(const char *que, uint64_t total, uint64_t umbral)
    : que_(que), total_(total), visible_(total >= umbral && es_terminal(stderr)) {}

// The bar is redrawn on one line without a newline, so one is added at the end if something was
// drawn.
Progreso::~Progreso() {
  if (visible_ && ultimo_ >= 0) std::fprintf(stderr, "\n");
}

void Progreso::avanza(uint64_t hecho) {
  // A total of 0 would divide by zero below.
  if (!visible_ || total_ == 0) return;
  int pct = static_cast<int>(hecho * 100 / total_);
  // Draws only when the whole percentage changes, so frequent calls write little to the terminal.
  if (pct == ultimo_) return;
  ultimo_ = pct;
  // The bar is 40 columns wide, the length of the string of = signs below. At 50 % llenos is 20:
  // the precision prints 20 signs and the empty string is padded to 20 blanks, so the closing
  // bracket stays in place.
  int llenos = pct * 40 / 100;
  std::fprintf(stderr, "\r%s [%.*s%*s] %3d%%", que_, llenos, "========================================", 40 - llenos,
               "", pct);
  std::fflush(stderr);
}

namespace {

// Declared ahead because each Comando points to its function, and the function in turn uses its
// Comando.
int i_version(int argc, char **argv);
int i_ayuda(int argc, char **argv);

const Comando k_version{"version", "print the version of the library the tool runs with",
                        "usage: zuzive version   (also zuzive --version, zuzive -V)\n"
                        "  Prints the version of the library the tool is running with (the\n"
                        "  libzuzive.so it loaded), and the one it was built against when they differ.\n",
                        i_version};
const Comando k_ayuda{"help", "list the subcommands, or show one's usage",
                      "usage: zuzive help [SUBCOMMAND]\n", i_ayuda};
ZZ_COMANDO(k_version);
ZZ_COMANDO(k_ayuda);

int i_version(int argc, char **argv) {
  std::vector<std::string> resto;
  int r = lee_opciones(k_version, argc, argv, "", {}, &resto, [](int, const char *) { return true; });
  // A result of 0 or more is an exit code to return right away; a negative one means the
  // subcommand goes on.
  if (r >= 0) return r;
  if (!resto.empty()) return uso_incorrecto(k_version, "too many arguments");
  const char *cargada = zuzive_version();
  // The macros were fixed when the tool was compiled, while zuzive_version() is answered by the
  // library in use, so the two can differ.
  const std::string compilada = std::to_string(ZUZIVE_VERSION_MAJOR) + "." + std::to_string(ZUZIVE_VERSION_MINOR) +
                                "." + std::to_string(ZUZIVE_VERSION_PATCH);
  if (compilada == cargada)
    std::printf("zuzive %s\n", cargada);
  else
    std::printf("zuzive %s (built against %s)\n", cargada, compilada.c_str());
  return SALIDA_OK;
}

int i_ayuda(int argc, char **argv) {
  std::vector<std::string> resto;
  int r = lee_opciones(k_ayuda, argc, argv, "", {}, &resto, [](int, const char *) { return true; });
  if (r >= 0) return r;
  if (resto.size() > 1) return uso_incorrecto(k_ayuda, "too many arguments");
  if (!resto.empty()) {
    for (auto &c : comandos())
      if (resto[0] == c.nombre) {
        std::printf("%s", c.uso);
        return SALIDA_OK;
      }
    std::fprintf(stderr, "zuzive: unknown subcommand '%s'\n", resto[0].c_str());
    return SALIDA_USO;
  }
  std::printf("usage: zuzive SUBCOMMAND [ARGS...]   (zuzive SUBCOMMAND --help for details)\n"
              "       zuzive --version | -V\n\n");
  for (auto &c : comandos()) std::printf("  %-10s %s\n", c.nombre, c.resumen);
  return SALIDA_OK;
}

}  // namespace
}  // namespace zztool

namespace {

int i_principal(int argc, char **argv) {
  using namespace zztool;
  if (argc < 2) {
    std::fprintf(stderr, "usage: zuzive SUBCOMMAND [ARGS...]; try 'zuzive help'\n");
    return SALIDA_USO;
  }
  std::string nombre = argv[1];
  if (nombre == "--help" || nombre == "-h") nombre = "help";
  if (nombre == "--version" || nombre == "-V") nombre = "version";
  for (auto &c : comandos()) {
    if (nombre != c.nombre) continue;
    // getopt_long names the command after argv[0] in its messages.
    std::string cabeza = std::string("zuzive ") + c.nombre;
    std::vector<char *> args{cabeza.data()};
    args.insert(args.end(), argv + 2, argv + argc);
    args.push_back(nullptr);
    int codigo = c.ejecuta(static_cast<int>(args.size() - 1), args.data());
    // A command that failed on a write it saw fail has said so: the output
    // is only flushed then, not reported a second time.
    if (codigo != SALIDA_OK && std::ferror(stdout))
      std::fflush(stdout);
    else if (!salida_escrita(c.nombre) && codigo == SALIDA_OK)
      codigo = SALIDA_FALLO;
    return codigo;
  }
  std::fprintf(stderr, "zuzive: unknown subcommand '%s'; try 'zuzive help'\n", argv[1]);
  return SALIDA_USO;
}

}  // namespace

#ifdef _WIN32
int main() {
  // The arguments as UTF-8, from the wide command line: the narrow argv has
  // them in the ANSI code page, which may not hold every name.
  int n = 0;
  wchar_t **w = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> args;
  // If the command line could not be split, w is null and args stays empty; i_principal then
  // prints the usage line.
  for (int i = 0; w && i < n; ++i) args.push_back(zztool::utf8(reinterpret_cast<const char16_t *>(w[i])));
  if (w) LocalFree(w);
  std::vector<char *> argv;
  // These pointers go into the strings of args, so args must not change from here on.
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Standard streams carry bytes as they are (digests, decoded data, parts
  // read from a pipe), without the C runtime's CR LF translation.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  return i_principal(static_cast<int>(args.size()), argv.data());
}
#else
int main(int argc, char **argv) { return i_principal(argc, argv); }
#endif

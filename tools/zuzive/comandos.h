// The demo tool's subcommands: each source file registers its own with
// ZZ_COMANDO, and main() dispatches on the first argument. The tool is an
// application of the shared library: it uses only what the library exports.
#ifndef ZZ_TOOL_COMANDOS_H
#define ZZ_TOOL_COMANDOS_H

#include <getopt.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zztool {

// Exit codes of every subcommand.
enum { SALIDA_OK = 0, SALIDA_FALLO = 1, SALIDA_USO = 2 };

struct Comando {
  const char *nombre;
  const char *resumen;  // one line for `zuzive help`
  const char *uso;      // full text for `zuzive NAME --help`
  // argv[0] is "zuzive NAME", as getopt_long names the command in its
  // messages; returns the exit code.
  int (*ejecuta)(int argc, char **argv);
};

bool registra(const Comando &c);
const std::vector<Comando> &comandos();

// Prints the subcommand's usage to standard error and returns SALIDA_USO.
int uso_incorrecto(const Comando &c, const std::string &motivo);

// The options of a subcommand, read with getopt_long (GNU style: "--opt=V"
// and "--opt V", "--" ends the options, options may follow the operands
// unless cortas starts with '+'). Every subcommand knows -h/--help.
// Calls cada(opcion, optarg) for each option; cada returns false (after
// its own message) to refuse the value. On return, *operandos holds the
// rest. Returns -1 when all is well, else the exit code to end with (0
// after --help, SALIDA_USO after an unknown option or a refused value).
struct Opcion {
  const char *larga;
  int argumento;  // no_argument or required_argument
  int corta;
};
template <class F>
int lee_opciones(const Comando &c, int argc, char **argv, const char *cortas, const std::vector<Opcion> &opciones,
                 std::vector<std::string> *operandos, F &&cada);

// A size such as 262144, 64K, 4M or 1G (powers of 1024), from 1 to maximo.
bool lee_tamanyo(const std::string &texto, uint64_t maximo, uint64_t *tamanyo);

// UTF-8 to and from the library's UTF-16 texts.
std::u16string ancho(const std::string &s);
std::string utf8(const char16_t *s);
std::string utf8(const std::u16string &s);

// Runs args[desde..] as a command (looked up in PATH) and waits for it; its
// exit status, 128 + signal, or 127 / 126 when it cannot be found or run
// (told on standard error under the subcommand's name `quien`). While it
// runs, SIGINT, SIGTERM and SIGHUP sent to the tool are passed on to it.
int ejecuta_orden(const char *quien, const std::vector<std::string> &args, size_t desde);

// Failures the user caused, told on standard error with the library's own
// messages in the user's language, followed by the system's reason.
void informa_no_abre(const char *quien, const std::string &ruta, const char *modo, int error_c,
                     int linea = __builtin_LINE());
void informa_no_lee(const char *quien, const std::string &ruta);
void informa_no_escribe(const char *quien, const std::string &ruta, int error_c);

// Standard output written and flushed? Otherwise says so under `quien`
// and returns false. Every subcommand ends with this check (main()).
bool salida_escrita(const char *quien);

// A progress bar on standard error, shown only when it is a terminal and
// the work is large (total >= umbral bytes); nothing when piped.
class Progreso {
 public:
  Progreso(const char *que, uint64_t total, uint64_t umbral = 8u << 20);
  ~Progreso();
  void avanza(uint64_t hecho);
  Progreso(const Progreso &) = delete;
  Progreso &operator=(const Progreso &) = delete;

 private:
  const char *que_;
  uint64_t total_;
  bool visible_;
  int ultimo_ = -1;
};

template <class F>
int lee_opciones(const Comando &c, int argc, char **argv, const char *cortas, const std::vector<Opcion> &opciones,
                 std::vector<std::string> *operandos, F &&cada) {
  std::vector<option> largas;
  for (const Opcion &o : opciones) largas.push_back(option{o.larga, o.argumento, nullptr, o.corta});
  largas.push_back(option{"help", no_argument, nullptr, 'h'});
  largas.push_back(option{nullptr, 0, nullptr, 0});
  std::string lista = std::string(cortas) + "h";
  optind = 0;  // glibc: start afresh
  opterr = 1;
  for (;;) {
    int o = getopt_long(argc, argv, lista.c_str(), largas.data(), nullptr);
    if (o == -1) break;
    if (o == 'h') return std::printf("%s", c.uso), SALIDA_OK;  // main() checks that it was written
    if (o == '?') return uso_incorrecto(c, "");
    if (!cada(o, optarg)) return SALIDA_USO;
  }
  operandos->assign(argv + optind, argv + argc);
  return -1;
}

}  // namespace zztool

#define ZZ_COMANDO_CAT2(a, b) a##b
#define ZZ_COMANDO_CAT(a, b) ZZ_COMANDO_CAT2(a, b)
#define ZZ_COMANDO(...) \
  [[maybe_unused]] static const bool ZZ_COMANDO_CAT(zz_cmd_, __LINE__) = ::zztool::registra(::zztool::Comando{__VA_ARGS__})

#endif

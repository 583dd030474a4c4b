// The demo tool's subcommands: each source file registers its own with
// ZZ_COMANDO, and main() dispatches on the first argument.
#ifndef ZZ_TOOL_COMANDOS_H
#define ZZ_TOOL_COMANDOS_H

#include <cstdint>
#include <string>
#include <vector>

namespace zztool {

// Exit codes of every subcommand.
enum { SALIDA_OK = 0, SALIDA_FALLO = 1, SALIDA_USO = 2 };

struct Comando {
  const char *nombre;
  const char *resumen;  // one line for `zuzive help`
  const char *uso;      // full text for `zuzive NAME --help`
  // args excludes the subcommand's name; returns the exit code.
  int (*ejecuta)(const std::vector<std::string> &args);
};

bool registra(const Comando &c);
const std::vector<Comando> &comandos();

// Prints the subcommand's usage to standard error and returns SALIDA_USO.
int uso_incorrecto(const Comando &c, const std::string &motivo);

// Runs args[desde..] as a command (looked up in PATH) and waits for it; its
// exit status, 128 + signal, or 127 / 126 when it cannot be found or run
// (told on standard error under the subcommand's name `quien`).
int ejecuta_orden(const char *quien, const std::vector<std::string> &args, size_t desde);

// Failures the user caused, told on standard error with the library's own
// messages in the user's language, followed by the system's reason.
void informa_no_abre(const std::string &ruta, const char *modo, int error_c);
void informa_no_lee(const std::string &ruta);
void informa_no_escribe(const std::string &ruta);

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

}  // namespace zztool

#define ZZ_COMANDO_CAT2(a, b) a##b
#define ZZ_COMANDO_CAT(a, b) ZZ_COMANDO_CAT2(a, b)
#define ZZ_COMANDO(...) \
  [[maybe_unused]] static const bool ZZ_COMANDO_CAT(zz_cmd_, __LINE__) = ::zztool::registra(::zztool::Comando{__VA_ARGS__})

#endif

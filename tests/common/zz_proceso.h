// The system side of the test helpers: child processes, the environment,
// the program's temporary folder, files. Needs nothing of the library, so
// that it is checked on its own where the library does not build yet.
//
// Child processes: a helper is a plain function
// registered by name, and a child is this very program run again with
// "--zz-hija NAME ARGUMENTS...", whose exit code is the helper's return
// value. POSIX: fork + exec of /proc/self/exe. Windows: CreateProcessW of the
// program's own file (GetModuleFileNameW).
#ifndef ZZ_PROCESO_H
#define ZZ_PROCESO_H

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#ifdef _WIN32
// Windows has no SIGKILL: Hijo::mata ends a child with TerminateProcess and
// the exit code 128 + the number given, the code a POSIX child killed by
// that signal is reported with, so a test that kills a holder reads the same
// on both.
#ifndef SIGKILL
#define SIGKILL 9
#endif
#endif

namespace zztest {

using funcion_hija = int (*)(const std::vector<std::string> &args);
bool registra_hija(const char *nombre, funcion_hija f);
#define ZZ_HIJA(nombre)                                                              \
  static int nombre(const std::vector<std::string> &args);                          \
  [[maybe_unused]] static const bool zz_reg_##nombre = ::zztest::registra_hija(#nombre, nombre); \
  static int nombre([[maybe_unused]] const std::vector<std::string> &args)

// A child started by hijo_lanza. The environment is inherited, and so are
// the standard streams: what the child writes goes where the parent's goes.
struct Hijo {
  pid_t pid = -1;  // the process id (Windows too), -1 when there is none
#ifdef _WIN32
  void *proceso = nullptr;  // the process handle, closed by espera
#endif
  int espera();  // exit code, or 128 + signal (POSIX) / 128 + what mata gave (Windows)
  // POSIX: sends the signal. Windows: ends the child (TerminateProcess) with
  // the exit code 128 + senal, whatever the signal.
  void mata(int senal);
  // Whether the child has ended, without waiting for it nor collecting it:
  // espera still gives its exit code.
  bool ha_acabado();
};
Hijo hijo_lanza(const std::string &nombre, const std::vector<std::string> &args = {});
// Runs the child to the end and returns its exit code.
int hijo_ejecuta(const std::string &nombre, const std::vector<std::string> &args = {});
// The same with the child's standard output (flujo 1) or error (2) into a
// pipe: `salida` gets all it wrote there (on Windows with the C runtime's
// text-mode "\r\n" read as "\n").
int hijo_ejecuta_capturando(int flujo, std::string &salida, const std::string &nombre,
                            const std::vector<std::string> &args = {});

// In main, before anything else reads the arguments: when the program was
// started as a child, runs the helper and gives its exit code (127 for a
// name never registered). On Windows the arguments are read from the wide
// command line, as UTF-8, whatever the code page.
std::optional<int> corre_si_es_hija(int argc, char **argv);

// For a child that holds something until it is killed: never returns.
[[noreturn]] void espera_a_que_la_maten();

// Two pages of fresh memory, the second one inaccessible (a read there
// faults): the first page's address, or null; `pagina` gets the page size.
char *dos_paginas_la_segunda_inaccesible(size_t &pagina);
void libera_dos_paginas(char *base, size_t pagina);

// Sets an environment variable, or with null unsets it, for this process
// and the children it starts.
void pon_entorno(const char *nombre, const char *valor);

// The program's own temporary folder, made (by the first process of a test
// program, not by its children, which inherit it) under the tests' base:
// TMPDIR (or /tmp) on POSIX; on Windows ZZ_TMPDIR, set by the build to its
// folder in the Windows form (under Wine TMPDIR belongs to the Unix side and
// TMP and TEMP are the prefix's), else TMP, else TEMP. The program's folder
// is given to its children and to the library as TMPDIR (POSIX), or
// ZZ_TMPDIR, TMP and TEMP (Windows), and removed with its contents at exit.
void crea_raiz();
// A fresh directory under the program's temporary folder; the program ends
// when none can be made.
std::string directorio_nuevo();
bool crea_directorio(const std::string &ruta);
// Makes the file if it is not there (O_EXCL; CREATE_NEW): false when it was.
bool crea_si_no_existe(const std::string &ruta);
// Removes a file, or a directory with everything under it (read-only
// entries too).
void borra_arbol(const std::string &ruta);

// Makes (or empties) the file `ruta`, `longitud` bytes long, holes but for
// the pieces (position, bytes) written; false when it could not. (Windows
// marks it sparse first, where the file system has them.)
bool escribe_disperso(const std::string &ruta, uint64_t longitud,
                      const std::vector<std::pair<uint64_t, std::string>> &trozos);

#ifdef _WIN32
// The bytes in Base64 (RFC 4648, padded, one line) by the system's own
// encoder (CryptBinaryToStringA), for tests that hold the library to it.
std::string base64_del_sistema(const std::string &bytes);
#endif

#ifdef _WIN32
// The digest of the bytes by the system's BCrypt, in lower-case hex: alg
// "MD5", "SHA1" or "SHA256"; an HMAC with that key when `clave` is not null
// (lk 0: the empty key). "" when the system refused.
std::string digesto_del_sistema(const char *alg, const void *clave, size_t lk, const void *p, size_t n);
#endif

// Names are UTF-8 on both systems.
std::string lee_fichero(const std::string &ruta);
void escribe_fichero(const std::string &ruta, const std::string &contenido);
bool existe(const std::string &ruta);

#ifdef _WIN32
std::wstring ancho(const std::string &utf8);
std::string utf8(const wchar_t *ancho);
#endif

}  // namespace zztest

#endif

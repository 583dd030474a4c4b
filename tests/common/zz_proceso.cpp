// The system side of the test helpers (zz_proceso.h).
#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <bcrypt.h>
#include <shellapi.h>
#include <wincrypt.h>
#include <winioctl.h>
#include <process.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "zz_proceso.h"

namespace zztest {

namespace {
// Runs copies of the test program as named helper children and wraps the system calls tests need
// around them: temporary folders, environment, guarded memory and files. A child's name and
// arguments travel on its command line after "--zz-hija"; corre_si_es_hija reads them back in the
// new process and calls the function registered under that name, and Hijo::espera collects the
// exit code in the parent. The POSIX and Windows halves offer the same core functions, and the
// file reader and writer at the end serve both through i_ruta. crea_raiz must run before
// directorio_nuevo if new folders are to land in the program's own root.
std::map<std::string, funcion_hija> &i_hijas() {
  // Built on first use: ZZ_HIJA registers from static initialisers, whose order across source
  // files is not fixed, so a plain global map might not exist yet.
  static std::map<std::string, funcion_hija> m;
  return m;
}

int i_corre(const std::string &nombre, const std::vector<std::string> &args) {
  auto &h = i_hijas();
  auto it = h.find(nombre);
  if (it == h.end()) {
    // The POSIX child also exits with 127 when execv fails; this message tells the two cases
    // apart.
    std::fprintf(stderr, "no such child helper: %s\n", nombre.c_str());
    return 127;
  }
  return it->second(args);
}
}  // namespace

bool registra_hija(const char *nombre, funcion_hija f) {
  // A second registration under the same name replaces the first. The true returned lets ZZ_HIJA
  // initialise a static with the call, which is what makes it run.
  i_hijas()[nombre] = f;
  return true;
}

int hijo_ejecuta(const std::string &nombre, const std::vector<std::string> &args) {
  return hijo_lanza(nombre, args).espera();
}

#ifndef _WIN32

int Hijo::espera() {
  int st = 0;
  // A signal handled while waiting interrupts waitpid with EINTR, which says nothing about the
  // child, so the wait starts again.
  while (waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // Once collected, the number may be given to another process; -1 turns later calls of mata and
  // ha_acabado into no-ops.
  pid = -1;
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  // A child killed by SIGKILL (9) gives 128 + 9 = 137.
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

void Hijo::mata(int senal) {
  // kill takes 0 and negative numbers as groups of processes, and -1 as every process it may
  // signal, so only a real child's id may get through.
  if (pid > 0) kill(pid, senal);
}

bool Hijo::ha_acabado() {
  // Zeroed because waitid also returns 0 when the child is still running; si_pid, compared below,
  // is what tells the two apart.
  siginfo_t si{};
  // WNOWAIT leaves the ended child uncollected, so espera can still read its status.
  return pid > 0 && ::waitid(P_PID, static_cast<id_t>(pid), &si, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         si.si_pid == pid;
}

Hijo hijo_lanza(const std::string &nombre, const std::vector<std::string> &args) {
  std::vector<std::string> todo = {"/proc/self/exe", "--zz-hija", nombre};
  todo.insert(todo.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &s : todo) argv.push_back(const_cast<char *>(s.c_str()));
  argv.push_back(nullptr);
  // Puts the parent's buffered text out before anything the child writes to the same stream.
  std::fflush(nullptr);
  Hijo h;
  h.pid = fork();
  if (h.pid == 0) {
    // After fork, /proc/self is the child, which still runs the same program file.
    execv("/proc/self/exe", argv.data());
    // Reached only when execv fails. _exit skips the atexit handlers and the stdio buffers copied
    // from the parent.
    _exit(127);
  }
  return h;
}

int hijo_ejecuta_capturando(int flujo, std::string &salida, const std::string &nombre,
                            const std::vector<std::string> &args) {
  std::vector<std::string> todo = {"/proc/self/exe", "--zz-hija", nombre};
  todo.insert(todo.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (auto &s : todo) argv.push_back(const_cast<char *>(s.c_str()));
  argv.push_back(nullptr);
  int tubo[2];
  if (pipe(tubo) != 0) return -1;
  std::fflush(nullptr);
  Hijo h;
  h.pid = fork();
  if (h.pid == 0) {
    // The stream must refer to the pipe before the original descriptors are closed; it then
    // survives execv as the child's only write end.
    dup2(tubo[1], flujo);
    close(tubo[0]);
    close(tubo[1]);
    execv("/proc/self/exe", argv.data());
    _exit(127);
  }
  // While the parent keeps a write end open, read never reports the end of the pipe and the loop
  // below would not finish.
  close(tubo[1]);
  salida.clear();
  char b[256];
  ssize_t n;
  // The pipe is drained before the child is waited for: a child that fills it blocks until someone
  // reads, so waiting first could hang both. The loop ends at 0, when no write end is left open,
  // or on an error other than EINTR.
  while ((n = read(tubo[0], b, sizeof b)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) salida.append(b, static_cast<size_t>(n));
  close(tubo[0]);
  // After a failed fork the pipe has no writer, so the loop ends at once and the result is -1.
  return h.pid > 0 ? h.espera() : -1;
}

std::optional<int> corre_si_es_hija(int argc, char **argv) {
  if (argc < 3 || std::strcmp(argv[1], "--zz-hija") != 0) return std::nullopt;
  // argv[0] is the program, argv[1] the flag and argv[2] the name; with argc 3 the helper gets an
  // empty list.
  return i_corre(argv[2], std::vector<std::string>(argv + 3, argv + argc));
}


void espera_a_que_la_maten() {
  // pause returns whenever a signal handler has run, hence the loop.
  for (;;) pause();
}

char *dos_paginas_la_segunda_inaccesible(size_t &pagina) {
  pagina = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // One mapping for both pages makes them adjacent: data placed to end at base + pagina faults on
  // the first byte read past it.
  void *p = mmap(nullptr, 2 * pagina, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  char *base = p == MAP_FAILED ? nullptr : static_cast<char *>(p);
  if (base) mprotect(base + pagina, pagina, PROT_NONE);
  return base;
}

void libera_dos_paginas(char *base, size_t pagina) {
  if (base) munmap(base, 2 * pagina);
}

void pon_entorno(const char *nombre, const char *valor) {
  // An empty value stays set as empty here, whereas the Windows version unsets the variable.
  if (valor)
    setenv(nombre, valor, 1);
  else
    unsetenv(nombre);
}

void borra_arbol(const std::string &ruta) {
  struct stat st;
  // lstat does not follow links, so a link to a directory is unlinked below and its target left
  // alone.
  if (lstat(ruta.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    // A test may have taken away its own permissions on the directory; without them it could be
    // neither listed nor emptied.
    chmod(ruta.c_str(), 0700);
    if (DIR *d = opendir(ruta.c_str())) {
      while (dirent *e = readdir(d)) {
        // Following these entries would recurse into the same directory or climb out of the tree.
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        borra_arbol(ruta + "/" + e->d_name);
      }
      closedir(d);
    }
    // rmdir takes only an empty directory, so the entries have to go first.
    rmdir(ruta.c_str());
  } else {
    unlink(ruta.c_str());
  }
}

std::string directorio_nuevo() {
  const char *base = std::getenv("TMPDIR");
  std::string plantilla = std::string(base && *base ? base : "/tmp") + "/zuzive-test-XXXXXX";
  // mkdtemp writes the final name over the X's in place, so it needs a writable copy with its own
  // terminator.
  std::vector<char> b(plantilla.begin(), plantilla.end());
  b.push_back(0);
  if (!mkdtemp(b.data())) std::abort();
  return b.data();
}

bool crea_directorio(const std::string &ruta) { return mkdir(ruta.c_str(), 0700) == 0; }

bool crea_si_no_existe(const std::string &ruta) {
  // O_EXCL checks and creates in one step, so of several processes racing for the name just one
  // gets true. Any other failure to open gives false too.
  const int fd = ::open(ruta.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
  return fd >= 0 && ::close(fd) == 0;
}

bool escribe_disperso(const std::string &ruta, uint64_t longitud,
                      const std::vector<std::pair<uint64_t, std::string>> &trozos) {
  int fd = ::open(ruta.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  if (fd < 0) return false;
  // Extending the emptied file writes no data: the range reads as zeros until the pieces fill
  // parts of it.
  bool bien = ::ftruncate(fd, static_cast<off_t>(longitud)) == 0;
  // After the first failure `bien` stays false and the remaining pieces are skipped. A piece that
  // ends beyond `longitud` makes the file longer.
  for (auto &[pos, bytes] : trozos)
    bien = bien && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(pos)) == ssize_t(bytes.size());
  // close stands first so that the descriptor is released even when a write failed.
  return ::close(fd) == 0 && bien;
}

bool existe(const std::string &ruta) {
  struct stat st;
  // A link whose target is gone still counts as existing.
  return lstat(ruta.c_str(), &st) == 0;
}

// The program's own TMPDIR. Children (helpers, death tests) inherit it and
// make none of their own; only the process that made it removes it, so a
// forked child that calls exit leaves it to its parent.
namespace {
std::string s_raiz;
pid_t s_pid_raiz = -1;

void i_quita_raiz() {
  if (getpid() == s_pid_raiz) borra_arbol(s_raiz);
}
}  // namespace

void crea_raiz() {
  // The variable marks that an ancestor already made the root: a child returns here with no
  // handler registered and removes nothing.
  if (std::getenv("ZZ_TEST_RAIZ")) return;
  // Has to come before TMPDIR is changed below, since directorio_nuevo takes its base from it.
  s_raiz = directorio_nuevo();
  // Tests that run a child as a second user reach their folders through
  // this one: let others pass through it, never list it.
  chmod(s_raiz.c_str(), 0711);
  s_pid_raiz = getpid();
  setenv("TMPDIR", s_raiz.c_str(), 1);
  setenv("ZZ_TEST_RAIZ", s_raiz.c_str(), 1);
  std::atexit(i_quita_raiz);
}

namespace {
// POSIX paths are passed on byte for byte; the Windows counterpart converts to a wide path.
const std::string &i_ruta(const std::string &ruta) { return ruta; }
}  // namespace

#else

std::wstring ancho(const std::string &s) {
  if (s.empty()) return {};
  // The first call only counts the wide characters. The length is passed explicitly, so no
  // terminator is counted, and a zero length, which the call rejects, was handled above.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

std::string utf8(const wchar_t *w) {
  // With -1 the count includes the terminator: "ab" gives 3, and pop_back leaves 2. A result of 1
  // is the empty string and 0 a failure; both return empty.
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return {};
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.pop_back();
  return s;
}

namespace {

// One argument as CommandLineToArgvW (and the C runtime) reads it back:
// quoted when it holds a blank or a quote or is empty; backslashes doubled
// only before a quote.
void i_anade_argumento(std::wstring &linea, const std::wstring &a) {
  if (!linea.empty()) linea.push_back(L' ');
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    linea += a;
    return;
  }
  linea.push_back(L'"');
  // Backslashes are held back until the next character shows whether they stand before a quote.
  size_t barras = 0;
  for (wchar_t c : a) {
    if (c == L'\\') {
      ++barras;
      continue;
    }
    // Before a quote, n backslashes become 2n + 1, the last one escaping the quote: one backslash
    // and a quote come out as three backslashes and a quote. Before other characters they stay as
    // they are.
    linea.append(c == L'"' ? barras * 2 + 1 : barras, L'\\');
    barras = 0;
    linea.push_back(c);
  }
  // Trailing backslashes stand before the closing quote, so they are doubled; otherwise the last
  // would escape it and the argument would run on into the next.
  linea.append(barras * 2, L'\\');
  linea.push_back(L'"');
}

// This program's own file, however long its name.
std::wstring i_este_programa() {
  std::wstring ruta(MAX_PATH, L'\0');
  for (;;) {
    // A buffer too short gives back its own size, so only a smaller n means the whole name fitted;
    // otherwise the buffer doubles, from 260 to 520 and so on.
    const DWORD n = GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size()));
    if (n == 0) return {};
    if (n < ruta.size()) {
      ruta.resize(n);
      return ruta;
    }
    ruta.resize(ruta.size() * 2);
  }
}

}  // namespace

int Hijo::espera() {
  // The handle is dropped after the first call, so a second one gives -1.
  if (!proceso) return -1;
  DWORD codigo = 0;
  const bool bien = WaitForSingleObject(proceso, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(proceso, &codigo);
  CloseHandle(proceso);
  proceso = nullptr;
  pid = -1;
  return bien ? static_cast<int>(codigo) : -1;
}

void Hijo::mata(int senal) {
  if (proceso) TerminateProcess(proceso, static_cast<UINT>(128 + senal));
}

// A timeout of zero only polls, and the handle stays open for espera.
bool Hijo::ha_acabado() { return proceso && WaitForSingleObject(proceso, 0) == WAIT_OBJECT_0; }

namespace {
// The child, with the stream `flujo` (1 or 2; 0 none) replaced by `destino`.
Hijo i_lanza(const std::string &nombre, const std::vector<std::string> &args, int flujo, HANDLE destino) {
  Hijo h;
  const std::wstring programa = i_este_programa();
  // An Hijo without a process: its espera gives -1.
  if (programa.empty()) return h;
  std::wstring linea;
  // The program's name goes first so that the flag and the helper's name land at positions 1 and
  // 2, where corre_si_es_hija looks for them.
  i_anade_argumento(linea, programa);
  i_anade_argumento(linea, L"--zz-hija");
  i_anade_argumento(linea, ancho(nombre));
  for (auto &a : args) i_anade_argumento(linea, ancho(a));
  std::fflush(nullptr);

  // The child gets this process's standard streams and no other handle: an
  // inheritable handle of the parent's (the C runtime makes its files so)
  // would keep a file open, its sharing and its locks with it, in the child.
  const DWORD cuales[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  // Inheritable duplicates, indexed as the streams are numbered (0 input, 1 output, 2 error),
  // which is why `flujo` can be compared with the index. A stream the parent lacks stays null here
  // and is left out of `lista`, which has no gaps.
  HANDLE suyos[3] = {nullptr, nullptr, nullptr};
  HANDLE lista[3];
  DWORD en_lista = 0;
  for (int i = 0; i < 3; ++i) {
    const HANDLE s = flujo > 0 && i == flujo ? destino : GetStdHandle(cuales[i]);
    if (s && s != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), s, GetCurrentProcess(), &suyos[i], 0, TRUE, DUPLICATE_SAME_ACCESS))
      lista[en_lista++] = suyos[i];
  }
  SIZE_T tam = 0;
  // Called only for the size: it fails by design and fills `tam`.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &tam);
  std::vector<unsigned char> memoria(tam);
  auto *atributos = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memoria.data());
  // The attribute list keeps a pointer to `lista` and not a copy, so the array must live until the
  // process has been created.
  const bool con_lista = en_lista > 0 && InitializeProcThreadAttributeList(atributos, 1, 0, &tam) &&
                         UpdateProcThreadAttribute(atributos, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, lista,
                                                   en_lista * sizeof(HANDLE), nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = suyos[0];
  si.StartupInfo.hStdOutput = suyos[1];
  si.StartupInfo.hStdError = suyos[2];
  si.lpAttributeList = con_lista ? atributos : nullptr;
  PROCESS_INFORMATION pi{};
  // (without the list no handle is inherited, the streams neither) A
  // refused start is told, and tried again a few times: under Wine, on a
  // loaded machine, a start among many at once has been seen to fail.
  for (int intento = 0; intento < 3; ++intento) {
    // CreateProcessW may write into the command line, so it gets the string's own buffer.
    if (CreateProcessW(programa.c_str(), linea.data(), nullptr, nullptr, con_lista ? TRUE : FALSE,
                       con_lista ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr, nullptr, &si.StartupInfo, &pi)) {
      // Only the process handle is kept; it now belongs to `h`, and espera closes it.
      CloseHandle(pi.hThread);
      h.proceso = pi.hProcess;
      h.pid = static_cast<pid_t>(pi.dwProcessId);
      break;
    }
    std::fprintf(stderr, "zz_proceso: CreateProcessW %s: error %lu\n", nombre.c_str(), GetLastError());
    Sleep(100);
  }
  if (con_lista) DeleteProcThreadAttributeList(atributos);
  // The child holds its own copies by now. When output is captured, one of these is a write end of
  // the pipe, and leaving it open would keep the parent's read from ever ending.
  for (HANDLE s : suyos)
    if (s) CloseHandle(s);
  return h;
}
}  // namespace

Hijo hijo_lanza(const std::string &nombre, const std::vector<std::string> &args) {
  // 0 replaces no stream, so the child writes where the parent does.
  return i_lanza(nombre, args, 0, nullptr);
}

int hijo_ejecuta_capturando(int flujo, std::string &salida, const std::string &nombre,
                            const std::vector<std::string> &args) {
  HANDLE lee = nullptr, escribe = nullptr;
  // Null attributes make both ends non-inheritable; the child receives only the duplicate of
  // `escribe` that i_lanza makes.
  if (!CreatePipe(&lee, &escribe, nullptr, 0)) return -1;
  Hijo h = i_lanza(nombre, args, flujo, escribe);
  // (the child has its own copy: the pipe ends when it does)
  CloseHandle(escribe);
  salida.clear();
  char b[256];
  // Reading goes on until ReadFile fails because the last write end is closed. It comes before
  // espera, as a child blocked on a full pipe would never end.
  DWORD n = 0;
  while (ReadFile(lee, b, sizeof b, &n, nullptr) && n > 0) salida.append(b, n);
  CloseHandle(lee);
  // The C runtime writes the standard streams in text mode: its line ends
  // come back as POSIX's.
  std::string sin_cr;
  // Done once all is read, since a "\r\n" may be split between two reads. Only a '\r' right before
  // '\n' goes: "a\r\nb\rc" becomes "a\nb\rc".
  for (size_t i = 0; i < salida.size(); ++i)
    if (!(salida[i] == '\r' && i + 1 < salida.size() && salida[i + 1] == '\n')) sin_cr.push_back(salida[i]);
  salida = std::move(sin_cr);
  return h.espera();
}

std::optional<int> corre_si_es_hija(int argc, char **argv) {
  if (argc < 3 || std::strcmp(argv[1], "--zz-hija") != 0) return std::nullopt;
  int n = 0;
  // argv is enough to recognise the ASCII flag, but its other texts are in the code page; the wide
  // line keeps every character of the name and arguments.
  wchar_t **w = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!w || n < 3) {
    if (w) LocalFree(w);
    std::fprintf(stderr, "the child's command line could not be read\n");
    return 127;
  }
  std::vector<std::string> args;
  for (int i = 3; i < n; ++i) args.push_back(utf8(w[i]));
  // Copied before LocalFree, because the w[i] point into the block it releases.
  const std::string nombre = utf8(w[2]);
  LocalFree(w);
  return i_corre(nombre, args);
}

void espera_a_que_la_maten() {
  for (;;) Sleep(INFINITE);
}

char *dos_paginas_la_segunda_inaccesible(size_t &pagina) {
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  pagina = si.dwPageSize;
  auto *base = static_cast<char *>(VirtualAlloc(nullptr, 2 * pagina, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  // VirtualProtect fails without a place to store the old protection, even though it is not used.
  DWORD antes;
  if (base) VirtualProtect(base + pagina, pagina, PAGE_NOACCESS, &antes);
  return base;
}

void libera_dos_paginas(char *base, size_t) {
  // MEM_RELEASE requires size 0 and the address VirtualAlloc returned; it frees both pages.
  if (base) VirtualFree(base, 0, MEM_RELEASE);
}

void pon_entorno(const char *nombre, const char *valor) {
  // (_putenv_s keeps the C runtime's copy and the process's environment,
  // which children get, together; an empty value unsets)
  _putenv_s(nombre, valor ? valor : "");
}

void borra_arbol(const std::string &ruta) {
  const std::wstring w = ancho(ruta);
  const DWORD atributos = GetFileAttributesW(w.c_str());
  if (atributos == INVALID_FILE_ATTRIBUTES) return;
  // Windows refuses to delete a read-only file or directory.
  if (atributos & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(w.c_str(), atributos & ~FILE_ATTRIBUTE_READONLY);
  if (!(atributos & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(w.c_str());
    return;
  }
  // (a link to a directory goes itself, never what it leads to)
  if (!(atributos & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW e;
    const HANDLE b = FindFirstFileW((w + L"\\*").c_str(), &e);
    if (b != INVALID_HANDLE_VALUE) {
      do {
        if (!std::wcscmp(e.cFileName, L".") || !std::wcscmp(e.cFileName, L"..")) continue;
        borra_arbol(ruta + "/" + utf8(e.cFileName));
      } while (FindNextFileW(b, &e));
      // An open search handle would keep the directory from being removed below.
      FindClose(b);
    }
  }
  RemoveDirectoryW(w.c_str());
}

std::string directorio_nuevo() {
  std::string base;
  for (const char *v : {"ZZ_TMPDIR", "TMP", "TEMP"}) {
    const char *b = std::getenv(v);
    if (b && *b) {
      base = b;
      break;
    }
  }
  if (base.empty()) base = ".";
  // (the system's own separator: a name made longer with \\?\ takes no '/')
  for (char &c : base)
    if (c == '/') c = '\\';
  while (!base.empty() && base.back() == '\\') base.pop_back();
  // The counter separates the threads of one process and the process id separates processes; the
  // tick count makes a clash with a folder left by an earlier process of the same id unlikely.
  static std::atomic<unsigned> s_cuenta{0};
  for (int intento = 0; intento < 1000; ++intento) {
    const std::string ruta = base + "\\zuzive-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(++s_cuenta) + "-" + std::to_string(GetTickCount() % 100000);
    if (CreateDirectoryW(ancho(ruta).c_str(), nullptr)) return ruta;
    // Only a name already taken is worth another try; a missing or forbidden base would fail every
    // time.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  std::fprintf(stderr, "no temporary directory could be made under %s\n", base.c_str());
  std::abort();
}

bool crea_directorio(const std::string &ruta) { return CreateDirectoryW(ancho(ruta).c_str(), nullptr) != 0; }

bool crea_si_no_existe(const std::string &ruta) {
  // CREATE_NEW checks and creates in one step, as O_EXCL does on POSIX.
  const HANDLE h = CreateFileW(ancho(ruta).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
  return h != INVALID_HANDLE_VALUE && CloseHandle(h);
}

bool escribe_disperso(const std::string &ruta, uint64_t longitud,
                      const std::vector<std::pair<uint64_t, std::string>> &trozos) {
  const HANDLE h = CreateFileW(ancho(ruta).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  // (a file system without sparse files answers no, and the file is whole)
  DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &n, nullptr);
  LARGE_INTEGER fin;
  fin.QuadPart = static_cast<LONGLONG>(longitud);
  // SetEndOfFile cuts or extends the file at the current position, so the pointer is moved to
  // `longitud` first.
  bool bien = SetFilePointerEx(h, fin, nullptr, FILE_BEGIN) && SetEndOfFile(h);
  for (auto &[pos, bytes] : trozos) {
    // On this synchronous handle the structure only carries the write position, split in two
    // halves: 0x100000004 gives Offset 4 and OffsetHigh 1.
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(pos);
    o.OffsetHigh = static_cast<DWORD>(pos >> 32);
    DWORD escritos = 0;
    bien = bien && WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &escritos, &o) &&
           escritos == bytes.size();
  }
  return CloseHandle(h) && bien;
}

bool existe(const std::string &ruta) { return GetFileAttributesW(ancho(ruta).c_str()) != INVALID_FILE_ATTRIBUTES; }

// The program's own folder, removed by the process that made it.
namespace {
std::string s_raiz;
DWORD s_pid_raiz = 0;

void i_quita_raiz() {
  if (GetCurrentProcessId() == s_pid_raiz) borra_arbol(s_raiz);
}
}  // namespace

void crea_raiz() {
  if (std::getenv("ZZ_TEST_RAIZ")) return;
  // Must come before the variables are changed, since directorio_nuevo reads its base from them.
  s_raiz = directorio_nuevo();
  s_pid_raiz = GetCurrentProcessId();
  // Covers each variable directorio_nuevo consults, so later folders go inside the root, here and
  // in the children.
  for (const char *v : {"ZZ_TMPDIR", "TMP", "TEMP", "ZZ_TEST_RAIZ"}) pon_entorno(v, s_raiz.c_str());
  std::atexit(i_quita_raiz);
}

namespace {
std::filesystem::path i_ruta(const std::string &ruta) { return std::filesystem::path(ancho(ruta)); }
}  // namespace

std::string digesto_del_sistema(const char *alg, const void *clave, size_t lk, const void *p, size_t n) {
  const std::wstring nombre = ancho(alg);
  BCRYPT_ALG_HANDLE a = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&a, nombre.c_str(), nullptr,
                                                  clave ? BCRYPT_ALG_HANDLE_HMAC_FLAG : 0)))
    return "";
  // Stays empty unless every call below succeeds, so a refusal at any step gives "".
  std::string r;
  BCRYPT_HASH_HANDLE h = nullptr;
  DWORD tam = 0;
  ULONG cb = 0;
  static const UCHAR k_vacia[1] = {0};
  // A null `clave` asks for a plain digest, so an HMAC with an empty key needs some non-null
  // address; with lk 0 nothing is read from it.
  auto *k = static_cast<PUCHAR>(const_cast<void *>(clave ? (lk ? clave : k_vacia) : nullptr));
  // The provider tells the digest's length in bytes: SHA1 gives 20, hence 40 hex digits.
  if (BCRYPT_SUCCESS(BCryptGetProperty(a, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&tam), sizeof tam, &cb, 0)) &&
      BCRYPT_SUCCESS(BCryptCreateHash(a, &h, nullptr, 0, k, static_cast<ULONG>(lk), 0))) {
    std::vector<UCHAR> d(tam);
    if (BCRYPT_SUCCESS(BCryptHashData(h, static_cast<PUCHAR>(const_cast<void *>(p)), static_cast<ULONG>(n), 0)) &&
        BCRYPT_SUCCESS(BCryptFinishHash(h, d.data(), tam, 0))) {
      static const char k_cifras[] = "0123456789abcdef";
      for (UCHAR b : d) {
        // High half first: 0xA7 becomes "a7".
        r.push_back(k_cifras[b >> 4]);
        r.push_back(k_cifras[b & 15]);
      }
    }
    // The hash object goes before the provider it was created from.
    BCryptDestroyHash(h);
  }
  BCryptCloseAlgorithmProvider(a, 0);
  return r;
}

std::string base64_del_sistema(const std::string &bytes) {
  if (bytes.empty()) return {};
  const auto *p = reinterpret_cast<const BYTE *>(bytes.data());
  const DWORD n = static_cast<DWORD>(bytes.size());
  const DWORD modo = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD tam = 0;
  // This call only gives the size, terminator included; the second sets `tam` to the length
  // without it. Three bytes give 5, then 4. On failure the text returned holds parentheses, which
  // Base64 never does, so it cannot match a real encoding.
  if (!CryptBinaryToStringA(p, n, modo, nullptr, &tam)) return "(CryptBinaryToStringA)";
  std::string t(tam, '\0');
  if (!CryptBinaryToStringA(p, n, modo, t.data(), &tam)) return "(CryptBinaryToStringA)";
  t.resize(tam);
  return t;
}

#endif

std::string lee_fichero(const std::string &ruta) {
  // Binary mode keeps "\r\n" as it is on Windows. A file that cannot be opened gives "", the same
  // as an empty one.
  std::ifstream f(i_ruta(ruta), std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void escribe_fichero(const std::string &ruta, const std::string &contenido) {
  // Replaces earlier contents; the buffered bytes go out when `f` is destroyed at the end of the
  // function.
  std::ofstream f(i_ruta(ruta), std::ios::binary | std::ios::trunc);
  f.write(contenido.data(), static_cast<std::streamsize>(contenido.size()));
}

}  // namespace zztest

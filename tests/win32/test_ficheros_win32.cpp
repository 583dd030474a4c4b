// The Win32 backend's file side, called directly: streams opened with the
// system's sharing rule, region locks, attributes, directories, free space,
// what a stream tells, the numbered-file calls, winfile's handles and
// mapping, and names longer than MAX_PATH. The program runs itself again,
// with --zz-hijo ROLE ARGUMENTS, as the other process of the cross-process
// cases.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <io.h>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "comun.h"
#include "ficheros.h"
#include "flujos.h"
#include "utf.h"
#include "winfile.h"

namespace pl = zuzive::plataforma;

namespace {

// Upper bound, one minute, on each wait for a child process: its ready signal in Titular and its
// end in Hijo::termina. A stuck child then gives a failed check instead of a hung run.
constexpr DWORD k_espera_ms = 60000;

// wchar_t is 16 bits wide on Windows, so the same units can be read as char16_t without copying.
std::string utf8(const std::wstring &w) {
  return zuzive::detail::a_utf8(std::u16string_view(reinterpret_cast<const char16_t *>(w.data()), w.size()));
}

// Uses the backend's own path conversion, so the result may or may not already start with \\?\;
// TearDown checks for that before it adds the prefix.
std::wstring ancho(const std::string &s) { return pl::w32::ruta_ancha(s); }

// The process id keeps concurrent runs apart and the interlocked counter keeps calls apart within
// one run, as in zuzive-ficheros-1234-1-d. Both folders and named events take their names from
// here.
std::wstring nombre_unico(const wchar_t *que) {
  static LONG s_contador = 0;
  return L"zuzive-ficheros-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(InterlockedIncrement(&s_contador)) + L"-" + que;
}

// Removes a file or a whole tree (names of any length).
void borra(const std::wstring &ruta) {
  const DWORD a = GetFileAttributesW(ruta.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return;
  // DeleteFileW refuses a read-only file, and the attributes test leaves one behind, so the
  // attribute is cleared first.
  SetFileAttributesW(ruta.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(ruta.c_str());
    return;
  }
  WIN32_FIND_DATAW d;
  HANDLE b = FindFirstFileW((ruta + L"\\*").c_str(), &d);
  if (b != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring n = d.cFileName;
      // Following "." or ".." would make the recursion go round in the same folder or climb out of
      // it.
      if (n != L"." && n != L"..") borra(ruta + L"\\" + n);
    } while (FindNextFileW(b, &d));
    // The search handle keeps the folder in use, so it has to be closed before RemoveDirectoryW
    // below.
    FindClose(b);
  }
  RemoveDirectoryW(ruta.c_str());
}

// The bytes of a file, read by the system (empty when it cannot be read).
std::string contenido(const std::string &ruta) {
  // Sharing both reading and writing lets the tests look at a file while a stream still has it
  // open for writing, which is how they see what has really reached it.
  HANDLE h = CreateFileW(ancho(ruta).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  // A failed open gives this marker and not "", so a check that a file was emptied cannot pass
  // merely because the file would not open.
  if (h == INVALID_HANDLE_VALUE) return "(no se abre)";
  std::string s;
  char buf[4096];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n) s.append(buf, n);
  CloseHandle(h);
  return s;
}

// The ASSERT only leaves this helper, not the calling test; the caller goes on and its later
// checks show the failure. Closing is checked as well, since buffered data may be written only
// then.
void escribe(const std::string &ruta, const std::string &datos) {
  FILE *f = pl::abre_flujo(ruta.c_str(), "wb", 0, nullptr);
  ASSERT_NE(f, nullptr) << ruta << " " << GetLastError();
  EXPECT_EQ(std::fwrite(datos.data(), 1, datos.size(), f), datos.size());
  EXPECT_EQ(pl::cierra_flujo(f), 0);
}

// A stream closed when it goes out of scope.
class Flujo {
 public:
  // Takes null too, so a test can wrap an open it expects to fail and then look at get().
  explicit Flujo(FILE *f = nullptr) : f_(f) {}
  ~Flujo() { cierra(); }
  Flujo(const Flujo &) = delete;
  Flujo &operator=(const Flujo &) = delete;
  FILE *get() const { return f_; }
  pl::numero_fichero numero() const { return pl::numero_de_flujo(f_); }
  // Forgets the pointer after closing, so a test may close early to see the effect and the
  // destructor then does nothing.
  void cierra() {
    if (f_) pl::cierra_flujo(f_);
    f_ = nullptr;
  }

 private:
  FILE *f_;
};

// This program again, as the other process; ended when the object goes.
class Hijo {
 public:
  // Builds the command line as program, --zz-hijo, the role with its arguments, and last this
  // process's id, which the child uses to watch its parent. If any step fails proceso_ stays null,
  // and callers must check proceso() before they wait on it.
  explicit Hijo(const std::wstring &rol_y_argumentos) {
    wchar_t ruta[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, ruta, MAX_PATH);
    // A result equal to the buffer size means the path was cut short, so it counts as a failure
    // just like 0.
    if (n == 0 || n == MAX_PATH) return;
    std::wstring linea = L"\"" + std::wstring(ruta, n) + L"\" --zz-hijo " + rol_y_argumentos + L" " +
                         std::to_wstring(GetCurrentProcessId());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into its command line, hence the mutable buffer of linea. Handles
    // are not inherited: the child reaches the event and the parent by name and by id.
    if (!CreateProcessW(ruta, linea.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
    CloseHandle(pi.hThread);
    proceso_ = pi.hProcess;
  }
  ~Hijo() { termina(); }
  Hijo(const Hijo &) = delete;
  Hijo &operator=(const Hijo &) = delete;
  HANDLE proceso() const { return proceso_; }
  // Gives STILL_ACTIVE while the child runs. Once it has ended, the code tells which step of
  // hijo_retiene failed, for example 10 for the open or 12 for the lock.
  DWORD estado() const {
    DWORD c = STILL_ACTIVE;
    GetExitCodeProcess(proceso_, &c);
    return c;
  }
  void termina() {
    // A zero wait only asks whether the child is still running; one that has already ended keeps
    // its own exit code.
    if (proceso_ && WaitForSingleObject(proceso_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(proceso_, 99);
      // TerminateProcess returns before the process is gone. Waiting here matters because the
      // tests go on to open or lock the file that the child was holding.
      WaitForSingleObject(proceso_, k_espera_ms);
    }
    if (proceso_) CloseHandle(proceso_);
    proceso_ = nullptr;
  }

 private:
  HANDLE proceso_ = nullptr;
};

// retiene PATH MODE SHARING FROM COUNT EVENT PARENT: opens the file with
// abre_flujo, locks COUNT bytes from FROM when COUNT > 0, tells the parent
// through the event, and holds on until ended.
int hijo_retiene(int argc, char **argv) {
  // Six arguments come from Titular and the seventh, the parent's id, is added by Hijo. Each later
  // failure returns a different code, which the tests print through Titular::estado.
  if (argc != 7) return 2;
  FILE *f = pl::abre_flujo(argv[0], argv[1], std::stoi(argv[2]), nullptr);
  if (!f) return 10;
  const int64_t desde = std::stoll(argv[3]);
  const int32_t n = std::stoi(argv[4]);
  if (n > 0) {
    // bloquea_zona takes only a count and locks from the current position, so the stream must be
    // placed first.
    if (pl::situa_numero(pl::numero_de_flujo(f), desde, SEEK_SET) != desde) return 11;
    if (pl::bloquea_zona(pl::numero_de_flujo(f), pl::k_zona_bloquea, n) != 0) return 12;
  }
  const std::string evento = argv[5];
  // The event name is plain ASCII from nombre_unico, so widening it byte by byte is enough. It is
  // signalled only after the open and the lock succeeded, so the parent never goes on too early.
  HANDLE listo = OpenEventW(EVENT_MODIFY_STATE, FALSE, std::wstring(evento.begin(), evento.end()).c_str());
  if (!listo || !SetEvent(listo)) return 13;
  HANDLE padre = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(std::stoul(argv[6])));
  if (!padre) return 14;
  // Waiting on the parent's process handle ends this child even if the parent dies without
  // stopping it. The stream is left open on purpose: its sharing mode and its lock are what the
  // test needs held.
  WaitForSingleObject(padre, INFINITE);
  return 15;
}

// Starts a holder process of the file and waits until it holds it.
class Titular {
 public:
  Titular(const std::string &ruta, const char *modo, int comparte, int64_t desde = 0, int32_t n = 0) {
    const std::wstring evento = nombre_unico(L"listo");
    // Created before the child starts, because the child only opens the event by name. It is
    // manual-reset and starts unsignalled.
    HANDLE e = CreateEventW(nullptr, TRUE, FALSE, evento.c_str());
    if (!e) return;
    // The path is quoted because it may hold spaces. The mode is not, so it must be a non-empty
    // ASCII word; an empty one would shift the arguments and the child would return 2.
    hijo_ = std::make_unique<Hijo>(L"retiene \"" + ancho(ruta) + L"\" " + std::wstring(modo, modo + std::strlen(modo)) +
                                   L" " + std::to_wstring(comparte) + L" " + std::to_wstring(desde) + L" " +
                                   std::to_wstring(n) + L" " + evento);
    if (hijo_->proceso()) {
      const HANDLE esperados[] = {e, hijo_->proceso()};
      // Waits for whichever comes first, the event or the child's end. Only index 0, the event,
      // counts as ready, so a child that fails early is noticed at once and not after the full
      // minute.
      listo_ = WaitForMultipleObjects(2, esperados, FALSE, k_espera_ms) == WAIT_OBJECT_0;
    }
    CloseHandle(e);
  }
  bool listo() const { return listo_; }
  // Gives 0 when the event could not be created and so no child was ever started.
  DWORD estado() const { return hijo_ ? hijo_->estado() : 0; }
  void termina() {
    if (hijo_) hijo_->termina();
  }

 private:
  std::unique_ptr<Hijo> hijo_;
  bool listo_ = false;
};

// A folder of its own under the temporary one (UTF-8 name), removed
// afterwards with all it holds.
class Carpeta : public testing::Test {
 protected:
  void SetUp() override {
    // GetTempPathW can return up to MAX_PATH + 1 characters. The path it gives ends in a
    // backslash, so the folder name is appended to it directly.
    wchar_t tmp[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    ASSERT_GT(n, 0u);
    // Process ids come round again between runs: a folder left by an earlier
    // one (a failed run that could not remove it) is passed over.
    std::wstring w;
    // Each turn asks nombre_unico for a fresh name. The loop goes on only while the name is taken;
    // any other error leaves it and is caught by the attribute check that follows.
    do w = std::wstring(tmp, n) + nombre_unico(L"d");
    while (!CreateDirectoryW(w.c_str(), nullptr) && GetLastError() == ERROR_ALREADY_EXISTS);
    const DWORD a = GetFileAttributesW(w.c_str());
    ASSERT_TRUE(a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) << GetLastError();
    // Set last, so a non-empty dir_ means that the folder exists and TearDown may remove it.
    dir_ = utf8(w);
  }
  void TearDown() override {
    if (dir_.empty()) return;
    std::wstring w = ancho(dir_);
    if (w.rfind(L"\\\\?\\", 0) != 0) w = L"\\\\?\\" + w;
    borra(w);
  }
  std::string en(const std::string &nombre) const { return dir_ + "\\" + nombre; }
  std::string dir_;
};

// The error a failed call left: last error and errno.
struct Fallo {
  DWORD codigo;
  int error_c;
  // Compares both codes, so a test that expects a Fallo pins the Windows error and the C one
  // together.
  bool operator==(const Fallo &) const = default;
};
// Lets GoogleTest print both codes when a comparison fails.
std::ostream &operator<<(std::ostream &o, const Fallo &f) { return o << "{" << f.codigo << ", " << f.error_c << "}"; }
// Must be called right after the failed call, before anything else can change either value. The
// braces fix the order: the last error is read before errno.
Fallo fallo() { return {GetLastError(), errno}; }
// Called just before the operation under test, so a code left by an earlier call cannot satisfy
// the check.
void limpia() {
  SetLastError(0);
  errno = 0;
}

// ---- opening with sharing -----------------------------------------------------

using AbreFlujo = Carpeta;

TEST_F(AbreFlujo, ReglaDeComparticion) {
  constexpr int NT = pl::k_comparte_niega_todo, NE = pl::k_comparte_niega_escribir, NADA = 0x40;
  struct Caso {
    const char *que;
    const char *modo1;
    int comparte1;
    const char *modo2;
    int comparte2;
    bool abre;
  };
  // Sharing is judged both ways: the first holder must allow the access the second asks for, and
  // the second must allow the access the first already has. The fifth row shows the second half:
  // the first open denies nothing, yet it holds write access, so a reader that denies writing is
  // refused.
  const Caso casos[] = {
      {"denying all refuses a reader", "rb", NT, "rb", NADA, false},
      {"denying all refuses a writer", "rb", NT, "r+b", NADA, false},
      {"denying write refuses a writer", "rb", NE, "ab", NADA, false},
      {"denying write admits a reader", "rb", NE, "rb", NADA, true},
      {"a reader denying write is refused while a writer holds", "r+b", NADA, "rb", NE, false},
      {"two that deny nothing share", "r+b", NADA, "r+b", NADA, true},
      {"a second denier of write among readers", "rb", NE, "rb", NE, true},
  };
  const std::string ruta = en("compartido");
  escribe(ruta, "datos");
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.que);
    Flujo primero(pl::abre_flujo(ruta.c_str(), c.modo1, c.comparte1, nullptr));
    ASSERT_NE(primero.get(), nullptr) << GetLastError();
    // Clears the codes after the first open, so that what is read below belongs to the second one.
    limpia();
    pl::aviso_comparticion aviso;
    Flujo segundo(pl::abre_flujo(ruta.c_str(), c.modo2, c.comparte2, &aviso));
    EXPECT_EQ(segundo.get() != nullptr, c.abre);
    if (!c.abre) {
      EXPECT_EQ(fallo(), (Fallo{ERROR_SHARING_VIOLATION, EACCES}));
    }
    // Stays unset in each row, the refused ones included: a refusal is told by the null stream and
    // the error codes, not by this notice.
    EXPECT_FALSE(aviso.hay);
  }
  EXPECT_EQ(contenido(ruta), "datos");
}

TEST_F(AbreFlujo, UnWRechazadoPorOtroProcesoNoTocaSusDatos) {
  const std::string ruta = en("retenido");
  escribe(ruta, "del titular");
  {
    Titular t(ruta, "rb", pl::k_comparte_niega_escribir);
    ASSERT_TRUE(t.listo()) << t.estado();
    // The two "w" modes would empty the file. The refusal has to come before any truncation, which
    // the content check after the loop proves.
    for (const char *modo : {"wb", "w+b", "ab"}) {
      SCOPED_TRACE(modo);
      limpia();
      Flujo f(pl::abre_flujo(ruta.c_str(), modo, 0, nullptr));
      EXPECT_EQ(f.get(), nullptr);
      EXPECT_EQ(fallo(), (Fallo{ERROR_SHARING_VIOLATION, EACCES}));
    }
    EXPECT_EQ(contenido(ruta), "del titular");
    // The holder denies only writing, so a reader that denies nothing still gets in.
    Flujo lector(pl::abre_flujo(ruta.c_str(), "rb", 0, nullptr));
    EXPECT_NE(lector.get(), nullptr);
  }
  // Granted once the holder has gone: then it empties the file.
  Flujo f(pl::abre_flujo(ruta.c_str(), "wb", 0, nullptr));
  ASSERT_NE(f.get(), nullptr) << GetLastError();
  EXPECT_EQ(contenido(ruta), "");
}

TEST_F(AbreFlujo, ModosYFallos) {
  const std::string ruta = en("modos");
  escribe(ruta, "abc");
  struct Caso {
    const char *que;
    std::string ruta;
    const char *modo;
    Fallo esperado;
  };
  // The Windows code and errno do not map one to one. A missing file and a missing folder differ
  // in the first (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND) but share ENOENT, and a directory
  // gives ERROR_ACCESS_DENIED with EISDIR.
  const Caso casos[] = {
      {"two pluses", ruta, "r++", {ERROR_INVALID_PARAMETER, EINVAL}},
      {"an unknown letter", ruta, "rq", {ERROR_INVALID_PARAMETER, EINVAL}},
      {"exclusive read", ruta, "rx", {ERROR_INVALID_PARAMETER, EINVAL}},
      {"no such mode", ruta, "q", {ERROR_INVALID_PARAMETER, EINVAL}},
      {"empty mode", ruta, "", {ERROR_INVALID_PARAMETER, EINVAL}},
      {"exclusive creation of an existing file", ruta, "wx", {ERROR_FILE_EXISTS, EEXIST}},
      {"reading a missing file", en("falta"), "rb", {ERROR_FILE_NOT_FOUND, ENOENT}},
      {"in a missing folder", en("falta\\x"), "wb", {ERROR_PATH_NOT_FOUND, ENOENT}},
      {"a directory", dir_, "rb", {ERROR_ACCESS_DENIED, EISDIR}},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.que);
    limpia();
    Flujo f(pl::abre_flujo(c.ruta.c_str(), c.modo, 0, nullptr));
    EXPECT_EQ(f.get(), nullptr);
    EXPECT_EQ(fallo(), c.esperado);
  }
  // The mode check can be asked on its own, without opening anything: a repeated plus is refused,
  // while "a+bN" is a valid combination.
  EXPECT_FALSE(pl::modo_de_flujo_valido("r++"));
  EXPECT_TRUE(pl::modo_de_flujo_valido("a+bN"));
  limpia();
  EXPECT_EQ(pl::abre_flujo(nullptr, "rb", 0, nullptr), nullptr);
  EXPECT_EQ(fallo(), (Fallo{ERROR_INVALID_PARAMETER, EINVAL}));
  // None of the refused opens may have touched the file, above all "wx", which would have created
  // it anew.
  EXPECT_EQ(contenido(ruta), "abc");
}

TEST_F(AbreFlujo, AnadeTextoYBinarioNombreUnicode) {
  // The name is written as UTF-8 bytes. Each hex escape ends where a character that is not a hex
  // digit follows, here the "o" and the dot; a letter from a to f in that place would be swallowed
  // by the escape.
  const std::string ruta = en("a\xC3\xB1o \xE2\x82\xAC.txt");  // "año €.txt"
  {
    Flujo f(pl::abre_flujo(ruta.c_str(), "wt", 0, nullptr));
    ASSERT_NE(f.get(), nullptr) << GetLastError();
    std::fputs("a\n", f.get());
  }
  // Text mode writes "\n" as "\r\n". The binary append below leaves its "\n" alone, hence the
  // mixed line ends in the next check.
  EXPECT_EQ(contenido(ruta), "a\r\n");
  {
    // Every write goes to the end, wherever the stream was placed.
    Flujo f(pl::abre_flujo(ruta.c_str(), "a+b", 0, nullptr));
    ASSERT_NE(f.get(), nullptr);
    ASSERT_EQ(pl::situa_flujo(f.get(), 0, SEEK_SET), 0);
    std::fputs("b\n", f.get());
  }
  EXPECT_EQ(contenido(ruta), "a\r\nb\n");
  EXPECT_TRUE(pl::existe_no_directorio(ruta.c_str()));
  // "w" creates a missing file and empties an existing one.
  Flujo f(pl::abre_flujo(ruta.c_str(), "w+", 0, nullptr));
  ASSERT_NE(f.get(), nullptr);
  EXPECT_EQ(contenido(ruta), "");
}

// ---- region locks ------------------------------------------------------------

class Zonas : public Carpeta {
 protected:
  // Opens the same file twice in one process. Windows ties a region lock to the open handle, so a_
  // and b_ stand against each other as two separate holders would.
  void SetUp() override {
    Carpeta::SetUp();
    ruta_ = en("zonas");
    escribe(ruta_, std::string(200, 'z'));
    a_ = std::make_unique<Flujo>(pl::abre_flujo(ruta_.c_str(), "r+b", 0, nullptr));
    b_ = std::make_unique<Flujo>(pl::abre_flujo(ruta_.c_str(), "r+b", 0, nullptr));
    ASSERT_NE(a_->get(), nullptr);
    ASSERT_NE(b_->get(), nullptr);
  }
  void TearDown() override {
    // Both streams are closed before the base class removes the folder, because a file still open
    // this way cannot be deleted.
    a_.reset();
    b_.reset();
    Carpeta::TearDown();
  }
  // The answer of a lock call for n bytes from `desde`, and the error it left.
  static Fallo zona(const Flujo &f, int modo, int64_t desde, int32_t n) {
    // These impossible codes match no expected value, so a failed seek here, or a moved position
    // below, shows up as a mismatch with its own number.
    if (pl::situa_numero(f.numero(), desde, SEEK_SET) != desde) return {0xFFFFFFFFu, -1};
    limpia();
    const int r = pl::bloquea_zona(f.numero(), modo, n);
    // The error is taken before the position is asked for, since that call could change it.
    const Fallo hecho = r == 0 ? Fallo{0, 0} : fallo();
    // the position stays where it was
    if (pl::posicion_de_numero(f.numero()) != desde) return {0xFFFFFFFEu, -1};
    return hecho;
  }
  std::string ruta_;
  std::unique_ptr<Flujo> a_, b_;
};

constexpr int LK = pl::k_zona_bloquea, UN = pl::k_zona_suelta, RL = pl::k_zona_bloquea_lectura;
const Fallo k_bien{0, 0};
const Fallo k_ocupado{ERROR_LOCK_VIOLATION, EACCES};
const Fallo k_invalido{ERROR_INVALID_PARAMETER, EINVAL};

TEST_F(Zonas, TablaDeBloqueos) {
  struct Paso {
    const char *que;
    bool de_a;  // else b's
    int modo;
    int64_t desde;
    int32_t n;
    Fallo esperado;
  };
  // The rows are one sequence, each starting from the locks left by those before. When a unlocks
  // 5..15 out of its 0..20, it must keep 0..5 and 15..20, which the next rows probe through b. The
  // plain system calls refuse an overlap with the handle's own lock and release only an exact
  // range, so the backend has to merge and split ranges itself.
  const Paso pasos[] = {
      {"a locks 10..20", true, LK, 10, 10, k_bien},
      {"b is refused a byte of it", false, LK, 15, 1, k_ocupado},
      {"b is refused a range reaching into it", false, RL, 0, 11, k_ocupado},
      {"b locks the bytes beside it", false, LK, 20, 5, k_bien},
      {"a locks 0..20 over its own range", true, LK, 0, 20, k_bien},
      {"a is refused a range reaching b's", true, LK, 18, 4, k_ocupado},
      {"the refusal kept a's 0..20", false, LK, 0, 1, k_ocupado},
      {"and took nothing past it", false, UN, 20, 5, k_bien},
      {"so b may lock 20..22", false, LK, 20, 2, k_bien},
      {"b's unlock of what it does not hold succeeds", false, UN, 5, 10, k_bien},
      {"which left a's range", false, LK, 5, 1, k_ocupado},
      {"a unlocks 5..15, part of its range", true, UN, 5, 10, k_bien},
      {"b may lock 5..15", false, LK, 5, 10, k_bien},
      {"a still holds 0..5", false, LK, 4, 1, k_ocupado},
      {"a still holds 15..20", false, LK, 15, 1, k_ocupado},
      {"a unlocks all it holds and more", true, UN, 0, 100, k_bien},
      {"b may lock 0..5", false, LK, 0, 5, k_bien},
      {"0 bytes lock nothing", true, LK, 0, 0, k_bien},
      {"a negative count", true, LK, 0, -1, k_invalido},
      {"another mode", true, 1, 0, 1, k_invalido},
  };
  for (const Paso &p : pasos) {
    SCOPED_TRACE(p.que);
    // A mismatch does not stop the loop. Later rows may then fail only because of it, so the first
    // one reported is the one to look at.
    EXPECT_EQ(zona(p.de_a ? *a_ : *b_, p.modo, p.desde, p.n), p.esperado);
  }
}

TEST_F(Zonas, UnFlujoDeLecturaBloqueaYCerrarSuelta) {
  Flujo lector(pl::abre_flujo(ruta_.c_str(), "rb", 0, nullptr));
  ASSERT_NE(lector.get(), nullptr);
  // A stream opened only for reading can take the read lock, and a_, which could write, is still
  // kept out of a byte inside it.
  EXPECT_EQ(zona(lector, RL, 50, 10), k_bien);
  EXPECT_EQ(zona(*a_, LK, 55, 1), k_ocupado);
  // Closing without unlocking must free 50..60, so the same request from a_ now succeeds.
  lector.cierra();
  EXPECT_EQ(zona(*a_, LK, 55, 1), k_bien);
}

TEST_F(Zonas, OtroProcesoRetieneSuZona) {
  // The child locks 100..110, end not included. Byte 109 is therefore refused, while 90..100 ends
  // just short of the lock and is granted.
  Titular t(ruta_, "r+b", 0, 100, 10);
  ASSERT_TRUE(t.listo()) << t.estado();
  EXPECT_EQ(zona(*a_, LK, 109, 1), k_ocupado);
  EXPECT_EQ(zona(*a_, LK, 90, 10), k_bien);
  // The child never unlocks; its end releases the range. termina waits for that end, so the next
  // lock does not race with it.
  t.termina();
  EXPECT_EQ(zona(*a_, LK, 100, 10), k_bien);
}

// ---- attributes, directories, free space ----------------------------------------

using Atributos = Carpeta;

TEST_F(Atributos, TamanyoTiemposYSoloLectura) {
  const std::string ruta = en("atributos");
  escribe(ruta, "12345");
  // 2001-09-09 01:46:40.1234567 UTC
  const int64_t s = 1000000000;
  // A FILETIME counts units of 100 ns from 1601, and the last constant is the distance to 1970 in
  // those units. The 1234567 extra units are 0.1234567 s, read back below as 123456700 ns.
  const uint64_t intervalos = static_cast<uint64_t>(s) * 10000000 + 1234567 + 116444736000000000ull;
  FILETIME t{static_cast<DWORD>(intervalos), static_cast<DWORD>(intervalos >> 32)};
  HANDLE h = CreateFileW(ancho(ruta).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The null leaves the creation time alone; access and write times both get the same value.
  ASSERT_TRUE(SetFileTime(h, nullptr, &t, &t));
  CloseHandle(h);
  pl::atributos_fichero a{};
  ASSERT_TRUE(pl::lee_atributos(ruta.c_str(), &a)) << GetLastError();
  EXPECT_FALSE(a.directorio);
  EXPECT_FALSE(a.solo_lectura);
  EXPECT_EQ(a.tam, 5u);
  EXPECT_EQ(a.escrito_s, s);
  EXPECT_EQ(a.escrito_ns, 123456700);
  EXPECT_EQ(a.accedido_s, s);
  ASSERT_TRUE(SetFileAttributesW(ancho(ruta).c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(pl::lee_atributos(ruta.c_str(), &a));
  EXPECT_TRUE(a.solo_lectura);
  ASSERT_TRUE(pl::lee_atributos(dir_.c_str(), &a));
  EXPECT_TRUE(a.directorio);
  EXPECT_TRUE(pl::es_directorio(dir_.c_str()));
  EXPECT_FALSE(pl::es_directorio(ruta.c_str()));
  EXPECT_TRUE(pl::existe_no_directorio(ruta.c_str()));
  EXPECT_FALSE(pl::existe_no_directorio(dir_.c_str()));
  EXPECT_FALSE(pl::existe_no_directorio(en("falta").c_str()));
  // A missing file, and a missing folder on the way.
  limpia();
  EXPECT_FALSE(pl::lee_atributos(en("falta").c_str(), &a));
  EXPECT_EQ(fallo(), (Fallo{ERROR_FILE_NOT_FOUND, ENOENT}));
  limpia();
  EXPECT_FALSE(pl::lee_atributos(en("falta\\x").c_str(), &a));
  EXPECT_EQ(fallo(), (Fallo{ERROR_PATH_NOT_FOUND, ENOENT}));
}

TEST_F(Atributos, CreaDirectoriosProfundos) {
  // Mixes both separators and needs five new levels, so each missing parent has to be created on
  // the way.
  const std::string hondo = en("a\\b/c\\d\\e");
  EXPECT_TRUE(pl::crea_directorios(hondo));
  EXPECT_TRUE(pl::es_directorio(hondo.c_str()));
  EXPECT_TRUE(pl::es_directorio(en("a\\b\\c").c_str()));
  // An existing folder, here also with a trailing separator, counts as success.
  EXPECT_TRUE(pl::crea_directorios(hondo + "\\"));  // there already
  // A file on the way.
  escribe(en("fichero"), "x");
  limpia();
  EXPECT_FALSE(pl::crea_directorios(en("fichero\\sub")));
  // Only asks that some error was left, without fixing which one.
  EXPECT_NE(GetLastError(), 0u);
  EXPECT_FALSE(pl::crea_directorios(""));
}

TEST_F(Atributos, EspacioLibreDeUnaRutaQueFalta) {
  pl::espacio_disco aqui{}, falta{}, fichero{}, actual{};
  ASSERT_TRUE(pl::espacio_libre(dir_.c_str(), &aqui)) << GetLastError();
  EXPECT_GT(aqui.bloque, 0u);
  EXPECT_GT(aqui.bloques, 0u);
  EXPECT_LE(aqui.libres_usuario, aqui.bloques);
  // None of the three levels exists, yet the call must answer for the disk that the path would be
  // on.
  ASSERT_TRUE(pl::espacio_libre(en("no\\hay\\tal").c_str(), &falta)) << GetLastError();
  EXPECT_EQ(falta.bloque, aqui.bloque);
  // Compares the block size and the total, which stay put; the free count could change between two
  // calls.
  EXPECT_EQ(falta.bloques, aqui.bloques);
  escribe(en("f"), "x");
  ASSERT_TRUE(pl::espacio_libre(en("f").c_str(), &fichero));
  EXPECT_EQ(fichero.bloques, aqui.bloques);
  EXPECT_TRUE(pl::espacio_libre(nullptr, &actual));
  EXPECT_TRUE(pl::espacio_libre("relativa\\que\\falta", &actual));
}

TEST_F(Atributos, LetraYRaizDeUnidad) {
  wchar_t actual[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, actual), 2u);
  ASSERT_EQ(actual[1], L':');
  // Clearing bit 0x20 turns an ASCII letter to upper case: 'c' (0x63) becomes 'C' (0x43).
  const char16_t aqui = static_cast<char16_t>(actual[0] & ~0x20);
  const struct {
    const char16_t *ruta;
    char16_t letra;
  } casos[] = {
      {u"C:\\x", u'C'},          {u"c:x", u'C'},  {u"z:/tmp/y", u'Z'}, {u"\\\\?\\d:\\x", u'D'},
      {u"\\\\srv\\comp\\x", u' '}, {u"\\\\?\\UNC\\srv\\comp", u' '},
      {u"relativa\\f", aqui},     {u"\\raiz", aqui}, {u"", aqui},   {nullptr, aqui},
  };
  for (const auto &c : casos) {
    SCOPED_TRACE(&c - casos);
    // 77 is a marker: the call must leave the last error as it found it, even for the null and
    // empty paths. Network paths answer with a space, and paths that name no drive answer with the
    // current one.
    SetLastError(77);
    EXPECT_EQ(pl::letra_de_unidad(c.ruta), c.letra);
    EXPECT_EQ(GetLastError(), 77u);
  }
  // Starts as "x" so that the empty answer for 0 proves the string was written. From there 1 is A:
  // and 26 is Z:, and 27 is the first value out of range.
  std::string raiz = "x";
  ASSERT_TRUE(pl::raiz_de_unidad(0, &raiz));
  EXPECT_EQ(raiz, "");
  ASSERT_TRUE(pl::raiz_de_unidad(1, &raiz));
  EXPECT_EQ(raiz, "A:\\");
  ASSERT_TRUE(pl::raiz_de_unidad(26, &raiz));
  EXPECT_EQ(raiz, "Z:\\");
  EXPECT_FALSE(pl::raiz_de_unidad(27, &raiz));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DRIVE));
}

// ---- what a stream tells -----------------------------------------------------------

using LoQueDiceUnFlujo = Carpeta;

TEST_F(LoQueDiceUnFlujo, RegularIdentidadYPendientes) {
  const std::string uno = en("uno"), otro = en("otro");
  escribe(otro, "o");
  Flujo f(pl::abre_flujo(uno.c_str(), "w+b", 0, nullptr));
  Flujo g(pl::abre_flujo(uno.c_str(), "rb", 0, nullptr));
  Flujo h(pl::abre_flujo(otro.c_str(), "rb", 0, nullptr));
  // NUL is opened by its bare name, not through en(), as the example of a stream that is not a
  // regular file.
  Flujo nul(pl::abre_flujo("NUL", "wb", 0, nullptr));
  ASSERT_TRUE(f.get() && g.get() && h.get() && nul.get()) << GetLastError();
  EXPECT_TRUE(pl::es_fichero_regular(f.get()));
  EXPECT_FALSE(pl::es_fichero_regular(nul.get()));
  pl::identidad_fichero i1{}, i2{}, i3{};
  ASSERT_TRUE(pl::identidad_de_flujo(f.get(), &i1));
  ASSERT_TRUE(pl::identidad_de_flujo(g.get(), &i2));
  ASSERT_TRUE(pl::identidad_de_flujo(h.get(), &i3));
  // Two separate opens of one file must give equal identities; the third stream, on another file,
  // must differ.
  EXPECT_EQ(i1, i2);
  EXPECT_NE(i1, i3);

  EXPECT_EQ(pl::bytes_pendientes(f.get()), 0u);
  ASSERT_EQ(std::fwrite("abc", 1, 3, f.get()), 3u);
  EXPECT_EQ(pl::bytes_pendientes(f.get()), 3u);
  // The three bytes are still in the stream's buffer, so a second handle sees an empty file until
  // vacia_flujo writes them out.
  EXPECT_EQ(contenido(uno), "");
  EXPECT_EQ(pl::vacia_flujo(f.get()), 0);
  EXPECT_EQ(pl::bytes_pendientes(f.get()), 0u);
  EXPECT_EQ(contenido(uno), "abc");
  // A read after the write holds nothing to be written.
  ASSERT_EQ(pl::situa_flujo(f.get(), 0, SEEK_SET), 0);
  EXPECT_EQ(pl::lee_caracter(f.get()), 'a');
  // The read filled the buffer, but with data that came from the file, so nothing counts as
  // pending. The position is the logical one, 1, however much was read ahead.
  EXPECT_EQ(pl::bytes_pendientes(f.get()), 0u);
  EXPECT_EQ(pl::posicion_de_flujo(f.get()), 1);
}

// Reading a stream open only for writing fails as on Linux, whichever
// runtime runs it: the error indicator, errno EBADF and last error 6.
TEST_F(LoQueDiceUnFlujo, LeerUnFlujoDeSoloEscrituraEsUnError) {
  for (const char *modo : {"wb", "ab"}) {
    SCOPED_TRACE(modo);
    Flujo f(pl::abre_flujo(en("e").c_str(), modo, 0, nullptr));
    ASSERT_NE(f.get(), nullptr) << GetLastError();
    char b[4];
    limpia();
    // Nothing asked: nothing read and no failure.
    EXPECT_EQ(pl::lee_de_flujo(b, 0, 4, f.get()), 0u);
    EXPECT_EQ(pl::lee_de_flujo(b, 1, 0, f.get()), 0u);
    EXPECT_EQ(std::ferror(f.get()), 0);
    EXPECT_EQ(fallo(), (Fallo{0, 0}));
    EXPECT_EQ(pl::lee_de_flujo(b, 1, 4, f.get()), 0u);
    // The failure has to look like an error and not like the end of the file, so both indicators
    // are checked.
    EXPECT_NE(std::ferror(f.get()), 0);
    EXPECT_EQ(std::feof(f.get()), 0);
    EXPECT_EQ(fallo(), (Fallo{ERROR_INVALID_HANDLE, EBADF}));
    // The error indicator stays set until it is cleared; without this the next check would pass on
    // the old failure.
    std::clearerr(f.get());
    limpia();
    EXPECT_EQ(pl::lee_caracter(f.get()), EOF);
    EXPECT_NE(std::ferror(f.get()), 0);
    EXPECT_EQ(fallo(), (Fallo{ERROR_INVALID_HANDLE, EBADF}));
    // The stream still writes.
    std::clearerr(f.get());
    EXPECT_EQ(std::fwrite("x", 1, 1, f.get()), 1u);
    EXPECT_EQ(pl::vacia_flujo(f.get()), 0);
  }
  // A stream open for reading and writing reads.
  Flujo f(pl::abre_flujo(en("e").c_str(), "r+b", 0, nullptr));
  ASSERT_NE(f.get(), nullptr) << GetLastError();
  char b[4] = {};
  // Each turn of the loop wrote one "x": "wb" started the file and "ab" added to it. Asking for 4
  // bytes therefore gives 2 and sets the end-of-file indicator.
  EXPECT_EQ(pl::lee_de_flujo(b, 1, 4, f.get()), 2u);
  EXPECT_EQ(std::string(b, 2), "xx");
  EXPECT_EQ(std::ferror(f.get()), 0);
  EXPECT_NE(std::feof(f.get()), 0);
}

TEST_F(LoQueDiceUnFlujo, CuentaFlujos) {
  // Only the difference is compared, because the process may already have other streams open.
  const int antes = pl::cuenta_flujos();
  EXPECT_GE(antes, 0);
  Flujo f(pl::abre_flujo(en("c").c_str(), "wb", 0, nullptr));
  ASSERT_NE(f.get(), nullptr);
  EXPECT_EQ(pl::cuenta_flujos(), antes + 1);
  f.cierra();
  EXPECT_EQ(pl::cuenta_flujos(), antes);
}

TEST_F(LoQueDiceUnFlujo, TomaDelFlujoEntreHilos) {
  Flujo f(pl::abre_flujo(en("t").c_str(), "wb", 0, nullptr));
  ASSERT_NE(f.get(), nullptr);
  // The hold is counted per thread: taken twice here, it has to be let go twice before another
  // thread can have it.
  ASSERT_TRUE(pl::intenta_tomar_flujo(f.get()));
  EXPECT_TRUE(pl::intenta_tomar_flujo(f.get()));  // again by its holder
  // Starts true, so a false afterwards can only come from the refused attempt in the other thread.
  bool otro = true;
  std::thread([&] { otro = pl::intenta_tomar_flujo(f.get()); }).join();
  EXPECT_FALSE(otro);
  pl::suelta_flujo(f.get());
  std::thread([&] { otro = pl::intenta_tomar_flujo(f.get()); }).join();
  EXPECT_FALSE(otro);  // still held once
  pl::suelta_flujo(f.get());
  std::thread([&] {
    otro = pl::intenta_tomar_flujo(f.get());
    // The hold belongs to the thread that took it, so it is released there; left behind, it would
    // block the closing of the stream.
    if (otro) pl::suelta_flujo(f.get());
  }).join();
  EXPECT_TRUE(otro);
}

TEST_F(LoQueDiceUnFlujo, FicherosNumerados) {
  Flujo f(pl::abre_flujo(en("n").c_str(), "w+b", 0, nullptr));
  ASSERT_NE(f.get(), nullptr);
  const pl::numero_fichero n = f.numero();
  EXPECT_EQ(n, static_cast<pl::numero_fichero>(_fileno(f.get())));
  EXPECT_EQ(pl::longitud_de_numero(n), 0);
  // 5000000000 is above 4294967296, the 32-bit limit, so a length cut to 32 bits anywhere on the
  // way would show.
  EXPECT_EQ(pl::cambia_longitud_de_numero(n, 5000000000ll), 0);
  EXPECT_EQ(pl::longitud_de_numero(n), 5000000000ll);
  // This call returns the error number itself, while the others here return -1 and leave the
  // reason in errno.
  EXPECT_EQ(pl::cambia_longitud_de_numero(n, -1), EINVAL);
  EXPECT_EQ(pl::cambia_longitud_de_numero(n, 10), 0);
  // The file is 10 bytes long at this point: 4 from the start, 2 more makes 6, and the end is 10.
  EXPECT_EQ(pl::situa_numero(n, 4, SEEK_SET), 4);
  EXPECT_EQ(pl::situa_numero(n, 2, SEEK_CUR), 6);
  EXPECT_EQ(pl::situa_numero(n, 0, SEEK_END), 10);
  EXPECT_EQ(pl::posicion_de_numero(n), 10);
  errno = 0;
  EXPECT_EQ(pl::situa_numero(n, -100, SEEK_SET), -1);
  EXPECT_EQ(errno, EINVAL);
  // A number the runtime never gave.
  limpia();
  EXPECT_EQ(pl::longitud_de_numero(static_cast<pl::numero_fichero>(1000)), -1);
  EXPECT_EQ(fallo(), (Fallo{ERROR_INVALID_HANDLE, EBADF}));
  limpia();
  EXPECT_EQ(pl::bloquea_zona(static_cast<pl::numero_fichero>(1000), pl::k_zona_bloquea, 1), -1);
  EXPECT_EQ(fallo(), (Fallo{ERROR_INVALID_HANDLE, EBADF}));
}

// ---- winfile ---------------------------------------------------------------------------

using Winfile = Carpeta;

TEST_F(Winfile, AperturasYSuComparticion) {
  using pl::apertura_fichero;
  const std::string ruta = en("w");
  escribe(ruta, "contenido");
  struct Caso {
    const char *que;
    apertura_fichero como;
    const char *modo_otro;  // of a second open, a stream
    bool abre_otro;
  };
  // The plain reading open denies writers and the shared one does not. The append open lets a
  // second writer in.
  const Caso casos[] = {
      {"a reader refuses a writer", apertura_fichero::lectura, "r+b", false},
      {"a reader admits a reader", apertura_fichero::lectura, "rb", true},
      {"a sharing reader admits a writer", apertura_fichero::lectura_compartida, "ab", true},
      {"a writer admits a writer", apertura_fichero::anadido, "ab", true},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.que);
    winfile_handle h = pl::abre_fichero(ruta.c_str(), c.como, nullptr);
    ASSERT_NE(h, nullptr) << GetLastError();
    limpia();
    Flujo otro(pl::abre_flujo(ruta.c_str(), c.modo_otro, 0, nullptr));
    EXPECT_EQ(otro.get() != nullptr, c.abre_otro);
    if (!c.abre_otro) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    // Closed on each turn, since its sharing mode would otherwise still apply to the next row.
    winfile_cierra_fichero(&h);
    EXPECT_EQ(h, nullptr);
  }
  EXPECT_EQ(contenido(ruta), "contenido");

  // The writing open of a file another holder denies is refused untouched.
  {
    Titular t(ruta, "rb", pl::k_comparte_niega_escribir);
    ASSERT_TRUE(t.listo()) << t.estado();
    limpia();
    // A writing open empties the file when it is granted, so the refusal must come first; the
    // content is checked for that right after.
    EXPECT_EQ(pl::abre_fichero(ruta.c_str(), apertura_fichero::escritura, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(contenido(ruta), "contenido");
  }
  winfile_handle e = pl::abre_fichero(ruta.c_str(), apertura_fichero::escritura, nullptr);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(contenido(ruta), "");
  EXPECT_EQ(winfile_graba_buffer_seguro(e, "uno", 3), CIERTO);
  winfile_cierra_fichero(&e);
  // Opened for adding, the handle writes after the "uno" already there instead of replacing it.
  winfile_handle a = pl::abre_fichero(ruta.c_str(), apertura_fichero::anadido, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(winfile_graba_buffer_seguro(a, "dos", 3), CIERTO);
  winfile_cierra_fichero(&a);
  EXPECT_EQ(contenido(ruta), "unodos");

  struct Mala {
    const char *que;
    const char *ruta;
    DWORD codigo;
  };
  // abre_fichero tells these apart by the last error alone. An empty name counts as a path not
  // found, unlike a null one, which is an invalid parameter.
  const Mala malas[] = {
      {"a null name", nullptr, ERROR_INVALID_PARAMETER},
      {"an empty name", "", ERROR_PATH_NOT_FOUND},
      {"a directory", dir_.c_str(), ERROR_ACCESS_DENIED},
      {"a missing file", "no-existe-aqui", ERROR_FILE_NOT_FOUND},
  };
  for (const Mala &m : malas) {
    SCOPED_TRACE(m.que);
    limpia();
    EXPECT_EQ(pl::abre_fichero(m.ruta, apertura_fichero::lectura, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), m.codigo);
  }
}

TEST_F(Winfile, LecturaTamanyoYMapeo) {
  using pl::apertura_fichero;
  const std::string ruta = en("mapa");
  // Larger than the 65536-byte allocation granularity of Windows mappings, so the comparison also
  // covers data past the first such block.
  std::string datos(70000, '\0');
  // Gives 3, 10, 17 and so on, a pattern that repeats only every 256 bytes, so shifted or zeroed
  // data does not match.
  for (size_t i = 0; i < datos.size(); ++i) datos[i] = static_cast<char>(i * 7 + 3);
  escribe(ruta, datos);
  winfile_handle h = pl::abre_fichero(ruta.c_str(), apertura_fichero::lectura, nullptr);
  ASSERT_NE(h, nullptr);
  uint64_t tam = 0;
  ASSERT_EQ(winfile_dame_tamanyo_ex(h, &tam), CIERTO);
  EXPECT_EQ(tam, datos.size());
  EXPECT_EQ(winfile_dame_tamanyo(h), datos.size());
  std::string leido(100, '\0');
  uint32_t n = 0;
  // Moves the handle's position to 100; the view further down must still start at byte 0.
  ASSERT_EQ(winfile_lee(h, leido.data(), 100, &n), CIERTO);
  EXPECT_EQ(n, 100u);
  EXPECT_EQ(leido, datos.substr(0, 100));

  // Zero and anything past the end of the file are refused here and are not read as "the whole
  // file" or as a wish to extend it.
  EXPECT_EQ(winfile_crea_mapeo_lectura(h, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(winfile_crea_mapeo_lectura(h, tam + 1), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  winfile_handle m = winfile_crea_mapeo_lectura(h, tam);
  ASSERT_NE(m, nullptr) << GetLastError();
  // The mapping keeps the file and the reader's share mode after the handle.
  winfile_cierra_fichero(&h);
  const void *v = winfile_mapea_vista_lectura(m);
  ASSERT_NE(v, nullptr) << GetLastError();
  EXPECT_EQ(winfile_mapea_vista_lectura(m), nullptr);  // one view per mapping
  EXPECT_EQ(std::memcmp(v, datos.data(), datos.size()), 0);
  limpia();
  // The file handle is already closed, so this refusal of a writer can only come from the mapping.
  EXPECT_EQ(pl::abre_flujo(ruta.c_str(), "r+b", 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // Only the address that the mapping handed out is accepted; a foreign pointer is refused and the
  // view stays in place.
  EXPECT_EQ(winfile_desmapea_vista(m, datos.data()), FALSO);
  EXPECT_EQ(winfile_desmapea_vista(m, v), CIERTO);
  winfile_cierra_mapeo(&m);
  EXPECT_EQ(m, nullptr);
  // Succeeds only if closing the mapping released the last hold on the file.
  Flujo escritor(pl::abre_flujo(ruta.c_str(), "r+b", 0, nullptr));
  EXPECT_NE(escritor.get(), nullptr);

  // A writer's handle is not mapped.
  winfile_handle e = pl::abre_fichero(ruta.c_str(), apertura_fichero::anadido, nullptr);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(winfile_dame_tamanyo_ex(e, &tam), CIERTO);
  // The length is valid, so the refusal comes from the handle having been opened for adding.
  EXPECT_EQ(winfile_crea_mapeo_lectura(e, tam), nullptr);
  winfile_cierra_fichero(&e);
  // 0xFFFFFFFF is the failure value of the 32-bit size call; the last error tells the reason.
  EXPECT_EQ(winfile_dame_tamanyo(nullptr), 0xFFFFFFFFu);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// ---- names longer than MAX_PATH ------------------------------------------------------

using NombresLargos = Carpeta;

TEST_F(NombresLargos, TodoLlegaMasAllaDeMaxPath) {
  std::string hondo = dir_;
  while (hondo.size() < 2 * MAX_PATH) hondo += "\\carpeta-larga-" + std::to_string(hondo.size());
  // The path is now at least 520 characters long, twice MAX_PATH, but it is built from short
  // names, since a single name has its own, lower limit.
  ASSERT_TRUE(pl::crea_directorios(hondo)) << GetLastError();
  EXPECT_TRUE(pl::es_directorio(hondo.c_str()));
  const std::string ruta = hondo + "/fichero.dat";  // '/' too
  escribe(ruta, "lejos");
  pl::atributos_fichero a{};
  ASSERT_TRUE(pl::lee_atributos(ruta.c_str(), &a)) << GetLastError();
  EXPECT_EQ(a.tam, 5u);
  EXPECT_TRUE(pl::existe_no_directorio(ruta.c_str()));
  pl::espacio_disco e{};
  // Two missing levels below an already long path: the search for a folder that exists must cope
  // with the length too.
  EXPECT_TRUE(pl::espacio_libre((hondo + "\\falta\\aun").c_str(), &e)) << GetLastError();
  winfile_handle h = pl::abre_fichero(ruta.c_str(), pl::apertura_fichero::lectura, nullptr);
  ASSERT_NE(h, nullptr) << GetLastError();
  winfile_handle m = winfile_crea_mapeo_lectura(h, 5);
  ASSERT_NE(m, nullptr);
  const void *v = winfile_mapea_vista_lectura(m);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::memcmp(v, "lejos", 5), 0);
  winfile_cierra_mapeo(&m);
  winfile_cierra_fichero(&h);
  // A relative long name too, from the folder.
  wchar_t antes[MAX_PATH + 1];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH + 1, antes), 0u);
  ASSERT_TRUE(SetCurrentDirectoryW(ancho(dir_).c_str()));
  // Cuts off the test folder and the separator after it, which leaves a name relative to the new
  // current directory.
  const std::string relativa = hondo.substr(dir_.size() + 1) + "\\fichero.dat";
  EXPECT_TRUE(pl::existe_no_directorio(relativa.c_str()));
  // Windows will not remove a process's current directory, so it is put back before TearDown. The
  // check above is an EXPECT for this reason: an ASSERT would leave the test before this line.
  SetCurrentDirectoryW(antes);
}

}  // namespace

int main(int argc, char **argv) {
  // The child role is looked for before GoogleTest starts, so a child never runs the tests, which
  // would start children in their turn. The role gets its arguments without the program name, the
  // flag and its own name; an unknown role returns 2.
  if (argc >= 2 && std::strcmp(argv[1], "--zz-hijo") == 0) {
    if (argc >= 3 && std::strcmp(argv[2], "retiene") == 0) return hijo_retiene(argc - 3, argv + 3);
    return 2;
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

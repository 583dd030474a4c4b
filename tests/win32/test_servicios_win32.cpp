// The Windows services the Win32 backend is built on, used as the backend
// uses them: named mutexes (entered again by their holder, handed over when
// a holder thread or process ends holding one), sharing modes and region
// locks of open files, named file mappings shared between processes, and
// the system's SHA-256 (BCrypt). The program runs itself again, with
// --zz-hijo ROLE ARGUMENTS, as the other process of the cross-process cases.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <bcrypt.h>
#include <share.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// A wait for something that must happen fails after this long instead of
// hanging the run; no result depends on it.
constexpr DWORD k_espera_ms = 60000;

// Exit status of a child that ended as it should.
constexpr int k_hijo_bien = 0;

// A handle closed when it goes out of scope.
class Asa {
 public:
  explicit Asa(HANDLE h = nullptr) : h_(h) {}
  ~Asa() { cierra(); }
  Asa(const Asa &) = delete;
  Asa &operator=(const Asa &) = delete;
  HANDLE get() const { return h_; }
  bool valida() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  void cierra() {
    if (valida()) CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_;
};

// A view of a mapping, unmapped when it goes out of scope.
class Vista {
 public:
  explicit Vista(void *p) : p_(static_cast<uint8_t *>(p)) {}
  ~Vista() {
    if (p_) UnmapViewOfFile(p_);
  }
  Vista(const Vista &) = delete;
  Vista &operator=(const Vista &) = delete;
  uint8_t *get() const { return p_; }

 private:
  uint8_t *p_;
};

// A kernel-object name of this process's own, another at every call, so
// that test programs running side by side never meet.
std::wstring nombre_unico(const wchar_t *que) {
  static LONG s_contador = 0;
  return L"zuzive-prueba-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(InterlockedIncrement(&s_contador)) + L"-" + que;
}

// Our names are ASCII: they pass through the narrow command line unchanged.
std::wstring ancho(const char *s) {
  std::wstring w;
  for (; *s; ++s) w.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*s)));
  return w;
}

// Runs f on a thread of its own to its end and gives its result.
template <class F>
auto en_otro_hilo(F f) {
  decltype(f()) r{};
  std::thread t([&] { r = f(); });
  t.join();
  return r;
}

// The last error a failing call left (0 when it did not fail).
DWORD error_de(BOOL bien) { return bien ? 0 : GetLastError(); }

// This program again, as the other process: --zz-hijo ROLE ARGUMENTS. A child
// still running when the object goes is ended.
class Hijo {
 public:
  explicit Hijo(const std::wstring &rol_y_argumentos) {
    wchar_t ruta[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, ruta, MAX_PATH);
    if (n == 0 || n == MAX_PATH) return;
    std::wstring linea = L"\"" + std::wstring(ruta, n) + L"\" --zz-hijo " + rol_y_argumentos + L" " +
                         std::to_wstring(GetCurrentProcessId());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(ruta, linea.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return;
    CloseHandle(pi.hThread);
    proceso_ = pi.hProcess;
  }
  ~Hijo() {
    if (proceso_ && WaitForSingleObject(proceso_, 0) == WAIT_TIMEOUT) {
      TerminateProcess(proceso_, 99);
      WaitForSingleObject(proceso_, k_espera_ms);
    }
    if (proceso_) CloseHandle(proceso_);
  }
  Hijo(const Hijo &) = delete;
  Hijo &operator=(const Hijo &) = delete;

  HANDLE proceso() const { return proceso_; }
  // Its exit status once it has ended; STILL_ACTIVE (259) when it has not.
  DWORD estado_final() const {
    DWORD codigo = STILL_ACTIVE;
    if (WaitForSingleObject(proceso_, k_espera_ms) == WAIT_OBJECT_0) GetExitCodeProcess(proceso_, &codigo);
    return codigo;
  }

 private:
  HANDLE proceso_ = nullptr;
};

// ---- the child's roles ----------------------------------------------------

// The parent's pattern: byte i of the first half of a mapping.
uint8_t patron_padre(size_t i) { return static_cast<uint8_t>(i * 31 + 7); }
// The child's answer: byte i of the second half.
uint8_t patron_hijo(size_t i) { return static_cast<uint8_t>(~(i * 13 + 1)); }

// mapeo NAME SIZE: opens the parent's mapping by its name, checks the
// parent's half and writes its own. Every failure has its own status.
int hijo_mapeo(const std::wstring &nombre, size_t tam) {
  Asa m(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, nombre.c_str()));
  if (!m.valida()) return 10;
  Vista v(MapViewOfFile(m.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
  if (!v.get()) return 11;
  // An opened mapping is told its size by the view.
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(v.get(), &info, sizeof info) == 0 || info.RegionSize < tam) return 12;
  for (size_t i = 0; i < tam / 2; ++i)
    if (v.get()[i] != patron_padre(i)) return 13;
  for (size_t i = tam / 2; i < tam; ++i) v.get()[i] = patron_hijo(i);
  return k_hijo_bien;
}

// Waits until the process of that id has ended (the parent, which ends the
// child before that when all goes well).
int espera_al_padre(DWORD padre) {
  Asa p(OpenProcess(SYNCHRONIZE, FALSE, padre));
  if (!p.valida()) return 20;
  WaitForSingleObject(p.get(), INFINITE);
  return 21;
}

// retiene MUTEX EVENT: opens the parent's mutex by its name, enters it, tells
// the parent through the event, and keeps it until ended.
int hijo_retiene(const std::wstring &mutex, const std::wstring &evento, DWORD padre) {
  SetLastError(0);
  HANDLE m = CreateMutexW(nullptr, FALSE, mutex.c_str());
  if (!m) return 30;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return 31;
  if (WaitForSingleObject(m, k_espera_ms) != WAIT_OBJECT_0) return 32;
  Asa listo(OpenEventW(EVENT_MODIFY_STATE, FALSE, evento.c_str()));
  if (!listo.valida() || !SetEvent(listo.get())) return 33;
  return espera_al_padre(padre);
}

int hijo(int argc, char **argv) {
  const std::string rol = argc > 0 ? argv[0] : "";
  if (rol == "mapeo" && argc == 4) return hijo_mapeo(ancho(argv[1]), std::stoul(argv[2]));
  if (rol == "retiene" && argc == 4)
    return hijo_retiene(ancho(argv[1]), ancho(argv[2]), static_cast<DWORD>(std::stoul(argv[3])));
  return 2;
}

// ---- named mutexes ----------------------------------------------------------

TEST(MutexConNombre, CrearDosVecesAbreElMismo) {
  const std::wstring nombre = nombre_unico(L"mutex");
  SetLastError(0);
  Asa m(CreateMutexW(nullptr, FALSE, nombre.c_str()));
  ASSERT_TRUE(m.valida());
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  Asa otro(CreateMutexW(nullptr, FALSE, nombre.c_str()));
  ASSERT_TRUE(otro.valida());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // one mutex under both handles: held through one, entered again through the other
  EXPECT_EQ(WaitForSingleObject(m.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(otro.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(otro.get()));
  EXPECT_TRUE(ReleaseMutex(m.get()));
  // a leave too many
  EXPECT_EQ(error_de(ReleaseMutex(m.get())), static_cast<DWORD>(ERROR_NOT_OWNER));
}

TEST(MutexConNombre, SinAsaLaEsperaFalla) {
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(MutexConNombreHilos, CadaEntradaPideSuSalidaYSoloElTitularSale) {
  Asa m(CreateMutexW(nullptr, FALSE, nombre_unico(L"mutex").c_str()));
  ASSERT_TRUE(m.valida());
  const auto intenta = [&] {
    const DWORD r = WaitForSingleObject(m.get(), 0);
    if (r == WAIT_OBJECT_0) ReleaseMutex(m.get());
    return r;
  };
  ASSERT_EQ(WaitForSingleObject(m.get(), 0), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(m.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(en_otro_hilo(intenta), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(en_otro_hilo([&] { return error_de(ReleaseMutex(m.get())); }), static_cast<DWORD>(ERROR_NOT_OWNER));
  EXPECT_TRUE(ReleaseMutex(m.get()));
  // still held: one entry left
  EXPECT_EQ(en_otro_hilo(intenta), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(ReleaseMutex(m.get()));
  EXPECT_EQ(en_otro_hilo(intenta), WAIT_OBJECT_0);
}

TEST(MutexConNombreHilos, HiloQueAcabaReteniendoloLoDejaAbandonado) {
  Asa m(CreateMutexW(nullptr, FALSE, nombre_unico(L"mutex").c_str()));
  ASSERT_TRUE(m.valida());
  // entered twice, never left
  const bool dos = en_otro_hilo([&] {
    const DWORD primera = WaitForSingleObject(m.get(), 0);
    return primera == WAIT_OBJECT_0 && WaitForSingleObject(m.get(), 0) == WAIT_OBJECT_0;
  });
  ASSERT_TRUE(dos);
  EXPECT_EQ(WaitForSingleObject(m.get(), k_espera_ms), WAIT_ABANDONED);
  // held now once by this thread, whatever the count of the one that ended
  EXPECT_TRUE(ReleaseMutex(m.get()));
  EXPECT_EQ(error_de(ReleaseMutex(m.get())), static_cast<DWORD>(ERROR_NOT_OWNER));
  // the abandonment is told once
  EXPECT_EQ(WaitForSingleObject(m.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m.get()));
}

TEST(MutexConNombreHilos, QuienEsperaRecibeElMutexDelTitularQueAcaba) {
  Asa m(CreateMutexW(nullptr, FALSE, nombre_unico(L"mutex").c_str()));
  ASSERT_TRUE(m.valida());
  std::promise<DWORD> dentro;
  std::promise<void> acaba;
  std::thread titular([&] {
    dentro.set_value(WaitForSingleObject(m.get(), k_espera_ms));
    acaba.get_future().wait();
  });
  EXPECT_EQ(dentro.get_future().get(), WAIT_OBJECT_0);
  // Whether the waiter is already waiting when the holder ends or comes
  // after, it gets the mutex, abandoned.
  std::future<DWORD> espera = std::async(std::launch::async, [&] {
    const DWORD r = WaitForSingleObject(m.get(), k_espera_ms);
    if (r == WAIT_ABANDONED || r == WAIT_OBJECT_0) ReleaseMutex(m.get());
    return r;
  });
  acaba.set_value();
  titular.join();
  EXPECT_EQ(espera.get(), WAIT_ABANDONED);
}

// ---- mutexes between processes ------------------------------------------

TEST(MutexEntreProcesos, TitularMatadoLoDejaAbandonadoAlSiguiente) {
  const std::wstring nombre = nombre_unico(L"mutex");
  const std::wstring aviso = nombre_unico(L"listo");
  Asa m(CreateMutexW(nullptr, FALSE, nombre.c_str()));
  Asa listo(CreateEventW(nullptr, TRUE, FALSE, aviso.c_str()));
  ASSERT_TRUE(m.valida());
  ASSERT_TRUE(listo.valida());
  Hijo h(L"retiene " + nombre + L" " + aviso);
  ASSERT_NE(h.proceso(), nullptr);
  // the child holds it (or has ended, and says why)
  const HANDLE esperados[] = {listo.get(), h.proceso()};
  ASSERT_EQ(WaitForMultipleObjects(2, esperados, FALSE, k_espera_ms), WAIT_OBJECT_0) << "child: " << h.estado_final();
  EXPECT_EQ(WaitForSingleObject(m.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(TerminateProcess(h.proceso(), 9));
  EXPECT_EQ(h.estado_final(), 9u);
  EXPECT_EQ(WaitForSingleObject(m.get(), k_espera_ms), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m.get()));
  EXPECT_EQ(WaitForSingleObject(m.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m.get()));
}

TEST(MutexEntreProcesosHilos, QuienYaEsperaRecibeElMutexDelTitularMatado) {
  const std::wstring nombre = nombre_unico(L"mutex");
  const std::wstring aviso = nombre_unico(L"listo");
  Asa m(CreateMutexW(nullptr, FALSE, nombre.c_str()));
  Asa listo(CreateEventW(nullptr, TRUE, FALSE, aviso.c_str()));
  ASSERT_TRUE(m.valida());
  ASSERT_TRUE(listo.valida());
  Hijo h(L"retiene " + nombre + L" " + aviso);
  ASSERT_NE(h.proceso(), nullptr);
  const HANDLE esperados[] = {listo.get(), h.proceso()};
  ASSERT_EQ(WaitForMultipleObjects(2, esperados, FALSE, k_espera_ms), WAIT_OBJECT_0) << "child: " << h.estado_final();
  std::future<DWORD> espera = std::async(std::launch::async, [&] {
    const DWORD r = WaitForSingleObject(m.get(), k_espera_ms);
    if (r == WAIT_ABANDONED || r == WAIT_OBJECT_0) ReleaseMutex(m.get());
    return r;
  });
  ASSERT_TRUE(TerminateProcess(h.proceso(), 9));
  EXPECT_EQ(espera.get(), WAIT_ABANDONED);
}

// ---- sharing modes and region locks of open files -----------------------

// A file of its own in the temporary folder, removed afterwards.
class FicheroTemporal : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t carpeta[MAX_PATH + 1];
    wchar_t nombre[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, carpeta);
    ASSERT_GT(n, 0u);
    ASSERT_NE(GetTempFileNameW(carpeta, L"zz", 0, nombre), 0u) << GetLastError();
    ruta_ = nombre;
  }
  void TearDown() override {
    if (!ruta_.empty()) {
      EXPECT_TRUE(DeleteFileW(ruta_.c_str())) << GetLastError();
    }
  }
  HANDLE abre(DWORD acceso, DWORD comparte) const {
    return CreateFileW(ruta_.c_str(), acceso, comparte, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  std::wstring ruta_;
};

using ComparticionDeFicheros = FicheroTemporal;

TEST_F(ComparticionDeFicheros, ElSegundoAbreSoloSiAmbosSeLoPermiten) {
  constexpr DWORD L = GENERIC_READ, E = GENERIC_WRITE, CL = FILE_SHARE_READ, CE = FILE_SHARE_WRITE;
  struct Caso {
    const char *que;
    DWORD acceso1, comparte1, acceso2, comparte2;
    DWORD error;  // of the second open; 0 when it opens
  };
  const Caso casos[] = {
      {"two readers that let others read", L, CL, L, CL, 0},
      {"a reader denying writers refuses a writer", L, CL, E, CL | CE, ERROR_SHARING_VIOLATION},
      {"a reader letting writers in admits a writer", L, CL | CE, E, CL | CE, 0},
      {"an open that denies everything refuses a reader", E, 0, L, CL | CE, ERROR_SHARING_VIOLATION},
      {"the second must let the writer already there write", E, CL | CE, L, CL, ERROR_SHARING_VIOLATION},
      {"the second lets the writer already there write", E, CL | CE, L, CL | CE, 0},
      {"read-write letting others only read refuses read-write", L | E, CL, L | E, CL | CE,
       ERROR_SHARING_VIOLATION},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.que);
    Asa primero(abre(c.acceso1, c.comparte1));
    ASSERT_TRUE(primero.valida()) << GetLastError();
    SetLastError(0);
    Asa segundo(abre(c.acceso2, c.comparte2));
    EXPECT_EQ(segundo.valida() ? 0u : GetLastError(), c.error);
  }
}

TEST_F(ComparticionDeFicheros, FlujoDelRuntimeQueNiegaEscribir) {
  FILE *lector = _wfsopen(ruta_.c_str(), L"rb", _SH_DENYWR);
  ASSERT_NE(lector, nullptr);
  errno = 0;
  SetLastError(0);
  FILE *escritor = _wfsopen(ruta_.c_str(), L"r+b", _SH_DENYNO);
  EXPECT_EQ(escritor, nullptr);
  EXPECT_EQ(errno, EACCES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (escritor) fclose(escritor);
  FILE *otro_lector = _wfsopen(ruta_.c_str(), L"rb", _SH_DENYNO);
  EXPECT_NE(otro_lector, nullptr);
  if (otro_lector) fclose(otro_lector);
  fclose(lector);
}

using BloqueosDeRegion = FicheroTemporal;

TEST_F(BloqueosDeRegion, UnaRegionBloqueadaRechazaAOtraAsa) {
  Asa a(abre(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
  Asa b(abre(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE));
  ASSERT_TRUE(a.valida());
  ASSERT_TRUE(b.valida());
  const auto bloquea = [](HANDLE h, DWORD desde, DWORD n, DWORD modo) {
    OVERLAPPED o{};
    o.Offset = desde;
    return error_de(LockFileEx(h, modo | LOCKFILE_FAIL_IMMEDIATELY, 0, n, 0, &o));
  };
  const auto desbloquea = [](HANDLE h, DWORD desde, DWORD n) {
    OVERLAPPED o{};
    o.Offset = desde;
    return error_de(UnlockFileEx(h, 0, n, 0, &o));
  };
  ASSERT_EQ(bloquea(a.get(), 100, 10, LOCKFILE_EXCLUSIVE_LOCK), 0u);
  EXPECT_EQ(bloquea(b.get(), 105, 1, LOCKFILE_EXCLUSIVE_LOCK), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  EXPECT_EQ(bloquea(b.get(), 95, 10, 0), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  // the bytes beside it are free
  EXPECT_EQ(bloquea(b.get(), 110, 5, LOCKFILE_EXCLUSIVE_LOCK), 0u);
  EXPECT_EQ(desbloquea(b.get(), 110, 5), 0u);
  // A region is unlocked only through the handle that locked it, and exactly
  // as it was locked. (Only the refusal is checked: Wine answers
  // ERROR_LOCK_VIOLATION where Windows answers ERROR_NOT_LOCKED.)
  EXPECT_NE(desbloquea(b.get(), 100, 10), 0u);
  EXPECT_EQ(bloquea(b.get(), 105, 1, LOCKFILE_EXCLUSIVE_LOCK), static_cast<DWORD>(ERROR_LOCK_VIOLATION));
  EXPECT_NE(desbloquea(a.get(), 100, 5), 0u);
  EXPECT_EQ(desbloquea(a.get(), 100, 10), 0u);
  EXPECT_EQ(bloquea(b.get(), 105, 1, LOCKFILE_EXCLUSIVE_LOCK), 0u);
  // closing a handle gives up its locks
  b.cierra();
  EXPECT_EQ(bloquea(a.get(), 100, 10, LOCKFILE_EXCLUSIVE_LOCK), 0u);
}

// ---- named mappings between processes -----------------------------------

TEST(MapeoCompartido, OtroProcesoLoAbrePorSuNombre) {
  constexpr size_t k_tam = 64 * 1024;
  const std::wstring nombre = nombre_unico(L"mapeo");
  SetLastError(0);
  Asa m(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(k_tam),
                           nombre.c_str()));
  ASSERT_TRUE(m.valida()) << GetLastError();
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  Vista v(MapViewOfFile(m.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(v.get(), nullptr);
  // new: all zero
  size_t no_cero = 0;
  for (size_t i = 0; i < k_tam; ++i) no_cero += v.get()[i] != 0;
  EXPECT_EQ(no_cero, 0u);
  for (size_t i = 0; i < k_tam / 2; ++i) v.get()[i] = patron_padre(i);

  Hijo h(L"mapeo " + nombre + L" " + std::to_wstring(k_tam));
  ASSERT_NE(h.proceso(), nullptr);
  EXPECT_EQ(h.estado_final(), static_cast<DWORD>(k_hijo_bien));
  size_t distintos = 0;
  for (size_t i = k_tam / 2; i < k_tam; ++i) distintos += v.get()[i] != patron_hijo(i);
  EXPECT_EQ(distintos, 0u);

  // Made again under its name: the same memory, told as existing.
  SetLastError(0);
  Asa otra(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(k_tam),
                              nombre.c_str()));
  ASSERT_TRUE(otra.valida());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  {
    Vista v2(MapViewOfFile(otra.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(v2.get(), nullptr);
    v2.get()[0] = 0xA5;
    EXPECT_EQ(v.get()[0], 0xA5);
  }
  // The name goes with the last handle (a view left mapped keeps only the memory).
  otra.cierra();
  m.cierra();
  SetLastError(0);
  Asa ninguna(OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, nombre.c_str()));
  EXPECT_FALSE(ninguna.valida());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// ---- SHA-256 from BCrypt ------------------------------------------------

std::string hex(const std::vector<uint8_t> &d) {
  static const char k_cifras[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) {
    s.push_back(k_cifras[b >> 4]);
    s.push_back(k_cifras[b & 15]);
  }
  return s;
}

TEST(Sha256Bcrypt, DigestosConocidosEnTrozosDesiguales) {
  BCRYPT_ALG_HANDLE alg = nullptr;
  ASSERT_TRUE(BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0)));
  const auto propiedad = [&](const wchar_t *cual) {
    DWORD valor = 0;
    ULONG cb = 0;
    const NTSTATUS s = BCryptGetProperty(alg, cual, reinterpret_cast<PUCHAR>(&valor), sizeof valor, &cb, 0);
    return BCRYPT_SUCCESS(s) && cb == sizeof valor ? valor : 0;
  };
  // (HMAC is built over the digest with SHA-256's block of 64 bytes, a
  // constant: Wine 8 does not answer BCRYPT_HASH_BLOCK_LENGTH)
  EXPECT_EQ(propiedad(BCRYPT_HASH_LENGTH), 32u);
  const DWORD tam_objeto = propiedad(BCRYPT_OBJECT_LENGTH);
  ASSERT_GT(tam_objeto, 0u);

  struct Caso {
    std::string datos;
    const char *digesto;
  };
  const Caso casos[] = {
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Caso &c : casos) {
    SCOPED_TRACE(c.datos.substr(0, 16));
    std::vector<uint8_t> objeto(tam_objeto);
    BCRYPT_HASH_HANDLE h = nullptr;
    ASSERT_TRUE(BCRYPT_SUCCESS(BCryptCreateHash(alg, &h, objeto.data(), tam_objeto, nullptr, 0, 0)));
    // pieces of 1, 2, ... 999 bytes, none aligned to the block
    size_t hecho = 0;
    bool bien = true;
    for (size_t trozo = 1; hecho < c.datos.size(); trozo = trozo % 999 + 1) {
      const size_t n = std::min(trozo, c.datos.size() - hecho);
      auto *p = reinterpret_cast<PUCHAR>(const_cast<char *>(c.datos.data() + hecho));
      bien = bien && BCRYPT_SUCCESS(BCryptHashData(h, p, static_cast<ULONG>(n), 0));
      hecho += n;
    }
    std::vector<uint8_t> d(32);
    bien = bien && BCRYPT_SUCCESS(BCryptFinishHash(h, d.data(), static_cast<ULONG>(d.size()), 0));
    EXPECT_TRUE(BCRYPT_SUCCESS(BCryptDestroyHash(h)));
    EXPECT_TRUE(bien);
    EXPECT_EQ(hex(d), c.digesto);
  }
  EXPECT_TRUE(BCRYPT_SUCCESS(BCryptCloseAlgorithmProvider(alg, 0)));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--zz-hijo") == 0) return hijo(argc - 2, argv + 2);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

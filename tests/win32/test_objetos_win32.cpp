// The Win32 backend's object side called through the platform interface:
// kernel mutexes (counted entries, holders that end, processes that share
// one by name), segments shared between processes, single-instance claims,
// and the process facts of plataforma.h. The program runs itself again,
// with --zz-hijo ROLE ARGUMENTS, as the other processes.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "instancia.h"
#include "paginas.h"
#include "plataforma.h"
#include "segmento.h"
#include "winmutex.h"

namespace pl = zuzive::plataforma;

namespace {

constexpr DWORD k_espera_ms = 60000;
constexpr int k_hijo_bien = 0;

// A name of this process's own, another at every call.
std::string nombre_unico(const char *que) {
  static LONG s_contador = 0;
  return "zz-obj-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(InterlockedIncrement(&s_contador)) +
         "-" + que;
}
std::u16string u16(const std::string &s) { return std::u16string(s.begin(), s.end()); }
std::wstring ancho(const std::string &s) { return std::wstring(s.begin(), s.end()); }

// A kernel mutex closed when it goes out of scope.
struct Mutex {
  winmutex_handle h = nullptr;
  uint32_t error = 0xFFFFFFFFu;
  Mutex(const std::string &nombre, bool entre) {
    const std::u16string n = u16(nombre);
    h = winmutex_crea(nombre.empty() ? nullptr : n.c_str(), entre ? 1 : 0, &error);
  }
  ~Mutex() {
    if (h) winmutex_destruye(h, nullptr);
  }
  Mutex(const Mutex &) = delete;
  Mutex &operator=(const Mutex &) = delete;
  int entra() { return winmutex_entra(h, nullptr); }
  // 0 when left, else the error of the refusal.
  uint32_t sal() {
    uint32_t e = 0;
    return winmutex_sal(h, &e) ? 0 : e;
  }
};

// An event of the system the children set (manual reset).
struct Evento {
  std::wstring nombre;
  HANDLE h;
  explicit Evento(const char *que) : nombre(ancho(nombre_unico(que))) {
    h = CreateEventW(nullptr, TRUE, FALSE, nombre.c_str());
  }
  ~Evento() { CloseHandle(h); }
  bool espera() const { return WaitForSingleObject(h, k_espera_ms) == WAIT_OBJECT_0; }
};

bool avisa(const char *nombre) {
  HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, ancho(nombre).c_str());
  if (!e) return false;
  const bool ok = SetEvent(e);
  CloseHandle(e);
  return ok;
}
bool espera_evento(const char *nombre) {
  HANDLE e = OpenEventW(SYNCHRONIZE, FALSE, ancho(nombre).c_str());
  if (!e) return false;
  const bool ok = WaitForSingleObject(e, k_espera_ms) == WAIT_OBJECT_0;
  CloseHandle(e);
  return ok;
}
std::string estrecho(const std::wstring &w) { return std::string(w.begin(), w.end()); }

// This program again: --zz-hijo ROLE ARGUMENTS. Ended if still running when
// the object goes.
class Hijo {
 public:
  explicit Hijo(const std::string &rol_y_argumentos) {
    wchar_t ruta[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, ruta, MAX_PATH);
    if (n == 0 || n == MAX_PATH) return;
    std::wstring linea = L"\"" + std::wstring(ruta, n) + L"\" --zz-hijo " + ancho(rol_y_argumentos);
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
  bool vivo() const { return proceso_ != nullptr; }
  DWORD estado_final() const {
    DWORD codigo = STILL_ACTIVE;
    if (WaitForSingleObject(proceso_, k_espera_ms) == WAIT_OBJECT_0) GetExitCodeProcess(proceso_, &codigo);
    return codigo;
  }
  bool mata() const {
    return TerminateProcess(proceso_, 99) && WaitForSingleObject(proceso_, k_espera_ms) == WAIT_OBJECT_0;
  }

 private:
  HANDLE proceso_ = nullptr;
};

// ---- the children's roles ----

// suma MUTEX SEGMENT N START: once START is set, N times, under the mutex,
// the segment's counter read and written back one higher. A millisecond's
// pause between the read and the write lets the other processes run there:
// without the exclusion their updates would be lost.
int hijo_suma(const std::string &mutex, const std::string &seg, int n, const std::string &salida) {
  Mutex m(mutex, true);
  if (!m.h || m.error != ERROR_ALREADY_EXISTS) return 10;
  pl::segmento *s = pl::abre_segmento(seg);
  if (!s) return 11;
  auto *contador = static_cast<volatile uint32_t *>(pl::vista_segmento(s, sizeof(uint32_t)));
  if (!contador) return 12;
  if (!espera_evento(salida.c_str())) return 16;
  for (int i = 0; i < n; ++i) {
    if (!m.entra()) return 13;
    const uint32_t v = *contador;
    Sleep(1);
    *contador = v + 1;
    if (m.sal() != 0) return 14;
  }
  return pl::cierra_segmento(s) ? k_hijo_bien : 15;
}

// retiene MUTEX EVENT: enters the mutex, sets the event, waits to be ended.
int hijo_retiene(const std::string &mutex, const std::string &evento) {
  Mutex m(mutex, true);
  if (!m.h || !m.entra()) return 20;
  if (!avisa(evento.c_str())) return 21;
  Sleep(INFINITE);
  return 22;
}

// segmento NAME SIZE: makes the segment, which exists; checks the parent's
// first half and writes the second.
int hijo_segmento(const std::string &nombre, uint32_t tam) {
  pl::segmento *s = nullptr;
  if (pl::crea_segmento(nombre, tam, &s) != pl::creacion_segmento::existia) return 30;
  if (GetLastError() != ERROR_ALREADY_EXISTS) return 31;
  auto *b = static_cast<uint8_t *>(pl::vista_segmento(s, tam));
  if (!b) return 32;
  for (uint32_t i = 0; i < tam / 2; ++i)
    if (b[i] != static_cast<uint8_t>(i * 7 + 1)) return 33;
  for (uint32_t i = tam / 2; i < tam; ++i) b[i] = static_cast<uint8_t>(~i);
  return pl::cierra_segmento(s) ? k_hijo_bien : 34;
}

// reclama NAME HELD RELEASE RELEASED: claims, sets HELD, waits for RELEASE,
// gives the claim up, sets RELEASED, waits to be ended.
int hijo_reclama(const std::string &nombre, const std::string &tenida, const std::string &suelta,
                 const std::string &suelta_ya) {
  pl::reclamacion *r = pl::reclama_instancia(nombre);
  if (!r) return 40;
  if (!avisa(tenida.c_str())) return 41;
  if (suelta == "-") {
    Sleep(INFINITE);
    return 42;
  }
  if (!espera_evento(suelta.c_str())) return 43;
  pl::suelta_instancia(r);
  if (!avisa(suelta_ya.c_str())) return 44;
  Sleep(INFINITE);
  return 45;
}

// cierra MUTEX EVENT EXIT: enters the mutex and closes its only handle, as
// the thread that runs the exit callbacks when EXIT is 1; sets the event and
// waits to be ended.
int hijo_cierra(const std::string &mutex, const std::string &evento, bool saliendo) {
  const std::u16string n = u16(mutex);
  winmutex_handle m = winmutex_crea(n.c_str(), 1, nullptr);
  if (!m || !winmutex_entra(m, nullptr)) return 70;
  pl::marca_salida(saliendo);
  const int cerrado = winmutex_destruye(m, nullptr);
  pl::marca_salida(false);
  if (!cerrado) return 71;
  if (!avisa(evento.c_str())) return 72;
  Sleep(INFINITE);
  return 73;
}

// sondea NAME: 0 when the claim is taken (by another process), 1 when free.
int hijo_sondea(const std::string &nombre) {
  const int r = pl::sondea_instancia(nombre);
  if (r == 0) return GetLastError() == ERROR_ALREADY_EXISTS ? 0 : 50;
  return r == 1 ? 1 : 51;
}

// sale NAME: claims and ends, one claim given up by an exit handler and one kept.
int hijo_sale(const std::string &nombre) {
  static pl::reclamacion *s_suelta = pl::reclama_instancia(nombre + "-suelta");
  if (!s_suelta || std::atexit([] { pl::suelta_instancia(s_suelta); }) != 0) return 60;
  return pl::reclama_instancia(nombre) ? k_hijo_bien : 61;
}

int hijo(int argc, char **argv) {
  if (argc == 2 && std::string(argv[0]) == "sondea") return hijo_sondea(argv[1]);
  if (argc == 2 && std::string(argv[0]) == "sale") return hijo_sale(argv[1]);
  if (argc == 4 && std::string(argv[0]) == "cierra") return hijo_cierra(argv[1], argv[2], argv[3][0] == '1');
  const std::string rol = argc > 0 ? argv[0] : "";
  if (rol == "suma" && argc == 5) return hijo_suma(argv[1], argv[2], std::stoi(argv[3]), argv[4]);
  if (rol == "retiene" && argc == 3) return hijo_retiene(argv[1], argv[2]);
  if (rol == "segmento" && argc == 3) return hijo_segmento(argv[1], static_cast<uint32_t>(std::stoul(argv[2])));
  if (rol == "reclama" && argc == 5) return hijo_reclama(argv[1], argv[2], argv[3], argv[4]);
  return 2;
}

// ---- kernel mutexes ----

TEST(WinmutexObjetos, CuatroProcesosSumanExactoBajoElMutex) {
  const std::string nm = nombre_unico("contador");
  const std::string ns = nm;  // one name for both: the classes keep them apart
  Mutex m(nm, true);
  ASSERT_NE(m.h, nullptr);
  EXPECT_EQ(m.error, 0u);
  pl::segmento *s = nullptr;
  ASSERT_EQ(pl::crea_segmento(ns, 4096, &s), pl::creacion_segmento::nuevo);
  constexpr int k_procesos = 4, k_vueltas = 20;
  Evento salida("salida");
  std::vector<std::unique_ptr<Hijo>> hijos;
  for (int i = 0; i < k_procesos; ++i) {
    hijos.push_back(std::make_unique<Hijo>("suma " + nm + " " + ns + " " + std::to_string(k_vueltas) + " " +
                                           estrecho(salida.nombre)));
    ASSERT_TRUE(hijos.back()->vivo());
  }
  // all at once
  ASSERT_TRUE(SetEvent(salida.h));
  for (auto &h : hijos) EXPECT_EQ(h->estado_final(), static_cast<DWORD>(k_hijo_bien));
  EXPECT_EQ(*static_cast<uint32_t *>(pl::vista_segmento(s, 4)), static_cast<uint32_t>(k_procesos * k_vueltas));
  EXPECT_TRUE(pl::cierra_segmento(s));
}

TEST(WinmutexObjetos, ElTitularMatadoNoBloqueaAlSiguiente) {
  const std::string nm = nombre_unico("matado");
  Evento dentro("dentro");
  Mutex m(nm, true);
  ASSERT_NE(m.h, nullptr);
  Hijo h("retiene " + nm + " " + estrecho(dentro.nombre));
  ASSERT_TRUE(h.vivo());
  ASSERT_TRUE(dentro.espera());
  ASSERT_TRUE(h.mata());
  // abandoned by the process that ended: handed over as a success
  EXPECT_EQ(m.entra(), 1);
  EXPECT_EQ(m.sal(), 0u);
  EXPECT_EQ(m.sal(), static_cast<uint32_t>(ERROR_NOT_OWNER));
}

// Intra-process and between applications alike.
class WinmutexDeAmbasClasesHilos : public ::testing::TestWithParam<bool> {};

TEST_P(WinmutexDeAmbasClasesHilos, CadaEntradaPideSuSalidaYSoloElTitularSale) {
  Mutex m(nombre_unico("entradas"), GetParam());
  ASSERT_NE(m.h, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(m.entra(), 1);
  std::thread([&] { EXPECT_EQ(m.sal(), static_cast<uint32_t>(ERROR_NOT_OWNER)); }).join();
  EXPECT_NE(winmutex_propio(m.h), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(m.sal(), 0u);
  EXPECT_EQ(winmutex_propio(m.h), nullptr);
  EXPECT_EQ(m.sal(), static_cast<uint32_t>(ERROR_NOT_OWNER));
  // free now: another thread enters and leaves it
  std::thread([&] {
    EXPECT_EQ(m.entra(), 1);
    EXPECT_EQ(m.sal(), 0u);
  }).join();
}

TEST_P(WinmutexDeAmbasClasesHilos, HiloQueAcabaReteniendoloLoEntrega) {
  Mutex m(nombre_unico("abandono"), GetParam());
  ASSERT_NE(m.h, nullptr);
  std::thread([&] {
    EXPECT_EQ(m.entra(), 1);
    EXPECT_EQ(m.entra(), 1);
  }).join();
  EXPECT_EQ(m.entra(), 1);
  // held once by this thread, whatever the count of the one that ended
  EXPECT_EQ(m.sal(), 0u);
  EXPECT_EQ(m.sal(), static_cast<uint32_t>(ERROR_NOT_OWNER));
  std::thread([&] {
    EXPECT_EQ(winmutex_propio(m.h), nullptr);
    EXPECT_EQ(m.entra(), 1);
    EXPECT_EQ(m.sal(), 0u);
  }).join();
}

TEST_P(WinmutexDeAmbasClasesHilos, DosHandlesDeUnNombreSonUnMutex) {
  const std::string n = nombre_unico("dos");
  Mutex a(n, GetParam());
  Mutex b(n, GetParam());
  ASSERT_NE(a.h, nullptr);
  ASSERT_NE(b.h, nullptr);
  EXPECT_EQ(a.error, 0u);
  EXPECT_EQ(b.error, static_cast<uint32_t>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_EQ(a.entra(), 1);
  EXPECT_EQ(b.entra(), 1);
  EXPECT_EQ(b.sal(), 0u);
  EXPECT_EQ(a.sal(), 0u);
  EXPECT_EQ(b.sal(), static_cast<uint32_t>(ERROR_NOT_OWNER));
}

INSTANTIATE_TEST_SUITE_P(Clases, WinmutexDeAmbasClasesHilos, ::testing::Values(false, true),
                         [](const auto &i) { return i.param ? "EntreAplicaciones" : "Intraproceso"; });

TEST(WinmutexObjetosHilos, UnMutexCerradoPorSuTitularSeSueltaAlAcabarElHilo) {
  const std::string n = nombre_unico("cerrado");
  Mutex otro(n, true);
  ASSERT_NE(otro.h, nullptr);
  std::promise<void> cerrado;
  std::promise<void> acaba;
  std::thread t([&] {
    Mutex m(n, true);
    EXPECT_EQ(m.entra(), 1);
    EXPECT_EQ(winmutex_destruye(m.h, nullptr), 1);
    m.h = nullptr;
    cerrado.set_value();
    acaba.get_future().wait();
  });
  cerrado.get_future().wait();
  // still that thread's
  std::thread([&] { EXPECT_EQ(winmutex_propio(otro.h), nullptr); }).join();
  acaba.set_value();
  t.join();
  EXPECT_EQ(otro.entra(), 1);
  EXPECT_EQ(otro.sal(), 0u);
}

TEST(WinmutexObjetos, CerradoPorSuTitularSoloLoSueltaAlSalir) {
  struct Caso {
    bool saliendo;
    DWORD espera;  // what a wait of no time on the mutex then gives another process
  };
  for (const Caso c : {Caso{false, WAIT_TIMEOUT}, Caso{true, WAIT_OBJECT_0}}) {
    SCOPED_TRACE(c.saliendo);
    const std::string n = nombre_unico("cierra");
    Evento cerrado("cerrado");
    // opened here first, so that the child's close is never the last
    HANDLE k = CreateMutexW(nullptr, FALSE, ancho("Local\\zuzive.mutex." + n).c_str());
    ASSERT_NE(k, nullptr);
    Hijo h("cierra " + n + " " + estrecho(cerrado.nombre) + (c.saliendo ? " 1" : " 0"));
    ASSERT_TRUE(h.vivo());
    ASSERT_TRUE(cerrado.espera());
    const DWORD r = WaitForSingleObject(k, 0);
    EXPECT_EQ(r, c.espera);
    if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ReleaseMutex(k);
    CloseHandle(k);
  }
}

TEST(WinmutexObjetos, HandlesNulosOCerrados) {
  uint32_t e = 0;
  EXPECT_EQ(winmutex_entra(nullptr, &e), 0);
  EXPECT_EQ(e, static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  e = 0;
  EXPECT_EQ(winmutex_sal(nullptr, &e), 0);
  EXPECT_EQ(e, static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  e = 0;
  EXPECT_EQ(winmutex_destruye(nullptr, &e), 0);
  EXPECT_EQ(e, static_cast<uint32_t>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(winmutex_propio(nullptr), nullptr);
  // unnamed mutexes are new each time
  Mutex a("", true), b("", true);
  EXPECT_EQ(a.error, 0u);
  EXPECT_EQ(b.error, 0u);
  ASSERT_EQ(a.entra(), 1);
  std::thread([&] {
    EXPECT_EQ(b.entra(), 1);
    EXPECT_EQ(b.sal(), 0u);
  }).join();
  EXPECT_EQ(a.sal(), 0u);
}

TEST(WinmutexObjetos, NombresDeNucleoIntraproceso) {
  const std::string programa = pl::nombre_programa();
  const std::string pid = std::to_string(GetCurrentProcessId());
  char16_t id[WINMUTEX_LONGITUD_ID];
  winmutex_id_mutex_con_nombre_ejecutable(u"corto", id);
  EXPECT_EQ(std::u16string(id), u16("corto_" + programa + "_" + pid));
  // long names that differ only in the middle, or by one character at the end
  std::string base(400, 'x');
  std::string medio = base, fin = base;
  medio[200] = 'y';
  fin += "Z";
  std::set<std::u16string> vistos;
  for (const std::string &n : {base, medio, fin, base + base}) {
    const std::u16string nn = u16(n);
    winmutex_id_mutex_con_nombre_ejecutable(nn.c_str(), id);
    const std::u16string r(id);
    EXPECT_LT(r.size(), static_cast<size_t>(WINMUTEX_LONGITUD_ID));
    EXPECT_EQ(r.substr(r.size() - pid.size() - 1), u16("_" + pid));
    vistos.insert(r);
    // and each a mutex of its own
    Mutex m(n, false);
    EXPECT_NE(m.h, nullptr);
    EXPECT_EQ(m.error, 0u);
  }
  EXPECT_EQ(vistos.size(), 4u);
}

// (Alone, the answer may still be 1: under Wine a process that ran the
// other tests first was seen to keep more threads than its own.)
TEST(WinmutexObjetosHilos, OtrosHilos) {
  std::promise<void> listo, acaba;
  std::thread t([&] {
    listo.set_value();
    acaba.get_future().wait();
  });
  listo.get_future().wait();
  EXPECT_EQ(winmutex_hay_otros_hilos(), 1);
  acaba.set_value();
  t.join();
}

// ---- segments ----

TEST(SegmentoObjetos, CompartidoPorDosProcesos) {
  const std::string n = nombre_unico("seg");
  constexpr uint32_t k_tam = 10000;
  pl::segmento *s = nullptr;
  ASSERT_EQ(pl::crea_segmento(n, k_tam, &s), pl::creacion_segmento::nuevo);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(pl::tam_segmento(s), k_tam);
  auto *b = static_cast<uint8_t *>(pl::vista_segmento(s, k_tam));
  ASSERT_NE(b, nullptr);
  for (uint32_t i = 0; i < k_tam; ++i) ASSERT_EQ(b[i], 0) << i;
  for (uint32_t i = 0; i < k_tam / 2; ++i) b[i] = static_cast<uint8_t>(i * 7 + 1);
  Hijo h("segmento " + n + " " + std::to_string(k_tam));
  ASSERT_TRUE(h.vivo());
  EXPECT_EQ(h.estado_final(), static_cast<DWORD>(k_hijo_bien));
  for (uint32_t i = k_tam / 2; i < k_tam; ++i) ASSERT_EQ(b[i], static_cast<uint8_t>(~i)) << i;
  // a second reference of this process: the same view
  pl::segmento *otra = nullptr;
  EXPECT_EQ(pl::crea_segmento(n, 100, &otra), pl::creacion_segmento::existia);
  EXPECT_EQ(otra, s);
  EXPECT_EQ(pl::vista_segmento(otra, 0), b);
  EXPECT_TRUE(pl::cierra_segmento(otra));
  // larger than it is
  pl::segmento *grande = nullptr;
  EXPECT_EQ(pl::crea_segmento(n, k_tam * 4, &grande), pl::creacion_segmento::fallo_existia);
  EXPECT_EQ(grande, nullptr);
  EXPECT_EQ(pl::vista_segmento(s, k_tam + 1), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(pl::cierra_segmento(s));
  // gone with the last reference of all
  SetLastError(0);
  EXPECT_EQ(pl::abre_segmento(n), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(SegmentoObjetos, TamanoCeroYAmbitos) {
  pl::segmento *s = nullptr;
  EXPECT_EQ(pl::crea_segmento(nombre_unico("cero"), 0, &s), pl::creacion_segmento::fallo);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // "Local\" as callers write it names the session's namespace, where the
  // kernel name lives
  const std::string n = nombre_unico("ambito");
  const std::string k = pl::nombre_fichero_segmento("Local\\" + n);
  EXPECT_EQ(k.rfind("Local\\zuzive.shm.", 0), 0u) << k;
  EXPECT_EQ(pl::nombre_fichero_segmento("Global\\" + n).rfind("Global\\zuzive.shm.", 0), 0u);
  EXPECT_EQ(pl::nombre_fichero_segmento("a\\b%c"), "Local\\zuzive.shm.a%5Cb%25c");
  ASSERT_EQ(pl::crea_segmento("Local\\" + n, 64, &s), pl::creacion_segmento::nuevo);
  HANDLE m = OpenFileMappingW(FILE_MAP_READ, FALSE, ancho(k).c_str());
  EXPECT_NE(m, nullptr);
  if (m) CloseHandle(m);
  EXPECT_TRUE(pl::cierra_segmento(s));
  EXPECT_FALSE(pl::cierra_segmento(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

// ---- claims ----

TEST(InstanciaObjetos, RehusadaMientrasOtroLaTieneYConcedidaDespues) {
  struct Caso {
    const char *como;  // how the holder lets go
    bool suelta;
  };
  for (const Caso c : {Caso{"soltando", true}, Caso{"muriendo", false}}) {
    SCOPED_TRACE(c.como);
    const std::string n = nombre_unico("inst");
    Evento tenida("tenida"), suelta("suelta"), suelta_ya("sueltaya");
    Hijo h("reclama " + n + " " + estrecho(tenida.nombre) + " " + (c.suelta ? estrecho(suelta.nombre) : "-") +
           " " + estrecho(suelta_ya.nombre));
    ASSERT_TRUE(h.vivo());
    ASSERT_TRUE(tenida.espera());
    EXPECT_EQ(pl::reclama_instancia(n), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(pl::sondea_instancia(n), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    if (c.suelta) {
      ASSERT_TRUE(SetEvent(suelta.h));
      ASSERT_TRUE(suelta_ya.espera());
    } else {
      ASSERT_TRUE(h.mata());
    }
    SetLastError(12345);
    EXPECT_EQ(pl::sondea_instancia(n), 1);
    EXPECT_EQ(GetLastError(), 12345u);
    pl::reclamacion *r = pl::reclama_instancia(n);
    ASSERT_NE(r, nullptr);
    // this process holds it: refused again, on any thread
    EXPECT_EQ(pl::reclama_instancia(n), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(pl::sondea_instancia(n), 0);
    pl::suelta_instancia(r);
    EXPECT_EQ(pl::sondea_instancia(n), 1);
  }
  // a name nobody claimed is free, and the question makes nothing
  const std::string libre = nombre_unico("libre");
  EXPECT_EQ(pl::sondea_instancia(libre), 1);
  HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, ancho(pl::nombre_de_instancia(libre)).c_str());
  EXPECT_EQ(m, nullptr);
  pl::suelta_instancia(nullptr);
}

TEST(InstanciaObjetosHilos, LaReclamacionEsDelProcesoNoDelHiloQueLaTomo) {
  const std::string n = nombre_unico("hiloido");
  pl::reclamacion *r = nullptr;
  std::thread([&] { r = pl::reclama_instancia(n); }).join();
  ASSERT_NE(r, nullptr);
  // its claimer has ended: still held, for another process too
  EXPECT_EQ(pl::reclama_instancia(n), nullptr);
  {
    Hijo h("sondea " + n);
    ASSERT_TRUE(h.vivo());
    EXPECT_EQ(h.estado_final(), 0u);
  }
  pl::suelta_instancia(r);
  Hijo h("sondea " + n);
  ASSERT_TRUE(h.vivo());
  EXPECT_EQ(h.estado_final(), 1u);
  // a process that ends holding claims, given up or not, ends, and frees them
  Hijo sale("sale " + n);
  ASSERT_TRUE(sale.vivo());
  EXPECT_EQ(sale.estado_final(), static_cast<DWORD>(k_hijo_bien));
  EXPECT_EQ(pl::sondea_instancia(n), 1);
  EXPECT_EQ(pl::sondea_instancia(n + "-suelta"), 1);
}

TEST(InstanciaObjetosHilos, SoltadaEnOtroHiloQueElQueLaTomo) {
  const std::string n = nombre_unico("otrohilo");
  std::promise<pl::reclamacion *> tomada;
  std::promise<void> acaba;
  std::thread t([&] {
    tomada.set_value(pl::reclama_instancia(n));
    acaba.get_future().wait();
  });
  pl::reclamacion *r = tomada.get_future().get();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(pl::reclama_instancia(n), nullptr);
  // given up here while its claimer still runs: free at once
  pl::suelta_instancia(r);
  pl::reclamacion *otra = pl::reclama_instancia(n);
  EXPECT_NE(otra, nullptr);
  pl::suelta_instancia(otra);
  acaba.set_value();
  t.join();
}

// ---- the process ----

TEST(PlataformaObjetos, CodigosDeError) {
  struct Caso {
    int e;
    uint32_t codigo;
    int vuelta;
  };
  for (const Caso c : {Caso{0, 0, 0}, Caso{ENOENT, 2, ENOENT}, Caso{ENOTDIR, 3, ENOENT}, Caso{EACCES, 5, EACCES},
                       Caso{EBADF, 6, EBADF}, Caso{ENOMEM, 8, ENOMEM}, Caso{EEXIST, 80, EEXIST},
                       Caso{EINVAL, 87, EINVAL}, Caso{ENOSPC, 112, ENOSPC}, Caso{ENAMETOOLONG, 123, ENAMETOOLONG},
                       Caso{EINTR, 0x20000000u | EINTR, EINTR}}) {
    EXPECT_EQ(pl::codigo_de_errno(c.e), c.codigo) << c.e;
    EXPECT_EQ(pl::errno_de_codigo(c.codigo), c.vuelta) << c.e;
  }
  EXPECT_EQ(pl::errno_de_codigo(ERROR_ALREADY_EXISTS), EEXIST);
  EXPECT_EQ(pl::errno_de_codigo(ERROR_NOT_OWNER), EPERM);
  EXPECT_EQ(pl::errno_de_codigo(ERROR_SHARING_VIOLATION), EAGAIN);
  errno = ENOENT;
  EXPECT_EQ(pl::pon_ultimo_error_de_errno(), 2u);
  EXPECT_EQ(GetLastError(), 2u);
  const std::string t = pl::texto_de_error(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(t.empty());
  EXPECT_NE(t.back(), '\n');
  EXPECT_NE(t.back(), '.');
  EXPECT_EQ(pl::texto_de_error(0x20000000u | EINTR), std::strerror(EINTR));
}

TEST(PlataformaObjetos, ProcesoRelojYPausas) {
  EXPECT_EQ(pl::nombre_programa(), "test_objetos_win32.exe");
  EXPECT_TRUE(pl::registra_ganchos_fork(nullptr, nullptr, nullptr));
  EXPECT_GE(pl::directorio_privado(), 0);
  pl::fallo_directorio f;
  EXPECT_FALSE(pl::toma_fallo_directorio(f));
  const uint64_t g = pl::generacion_directorio_privado();
  pl::olvida_directorio_privado();
  EXPECT_NE(pl::generacion_directorio_privado(), g);
  std::vector<uint32_t> pausas;
  pl::pon_dormir([](uint32_t ms, void *c) { static_cast<std::vector<uint32_t> *>(c)->push_back(ms); }, &pausas);
  const uint64_t antes = pl::reloj_ms();
  pl::dormir_ms(5000);
  pl::dormir_ms(7);
  pl::pon_dormir(nullptr, nullptr);
  EXPECT_EQ(pausas, (std::vector<uint32_t>{5000, 7}));
  // the real pause again, and a clock that went on meanwhile
  pl::dormir_ms(20);
  EXPECT_GT(pl::reloj_ms(), antes);
}

TEST(PlataformaObjetos, Paginas) {
  const size_t p = pl::tam_pagina();
  ASSERT_GT(p, 0u);
  auto *m = static_cast<uint8_t *>(pl::reserva_paginas(8 * p));
  ASSERT_NE(m, nullptr);
  for (size_t i = 0; i < 8 * p; i += 97) ASSERT_EQ(m[i], 0);
  std::memset(m, 0x5A, 8 * p);
  auto *g = static_cast<uint8_t *>(pl::cambia_paginas(m, 8 * p, 16 * p));
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g[8 * p - 1], 0x5A);
  EXPECT_EQ(g[8 * p], 0);
  EXPECT_EQ(g[16 * p - 1], 0);
  // a run in the middle, then the rest: the reservation is gone
  pl::libera_paginas(g + 4 * p, 4 * p);
  EXPECT_FALSE(pl::pagina_mapeada(g + 4 * p));
  EXPECT_TRUE(pl::pagina_mapeada(g));
  EXPECT_EQ(g[0], 0x5A);
  pl::libera_paginas(g, 4 * p);
  pl::libera_paginas(g + 8 * p, 8 * p);
  EXPECT_FALSE(pl::pagina_mapeada(g));
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_NE(VirtualQuery(g, &info, sizeof info), 0u);
  EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE));
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--zz-hijo") == 0) return hijo(argc - 2, argv + 2);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

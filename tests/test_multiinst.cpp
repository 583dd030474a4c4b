// Multi-instance claims: naming, refusal after one pause, a claim given up
// during the pause, a killed holder, the probe, bad arguments, failures of
// the system calls and objects planted under a claim's name.
#ifndef _WIN32
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// Claims on a named resource are taken, refused and given up here between threads, between
// processes and across fork(), and each test checks the answer, the handle, the recorded pauses
// and the recorded reports. toma() makes the claim for the tests and for the child bodies, which
// run in processes of their own and answer through exit codes or small files. Tests that need a
// fixed order use those files, pipes or barriers instead of timing. A Dormidas or Grabadora has to
// exist before the call it is meant to observe.
#define ZUZIVE_MODULO ZZ_MODULO_MULTIINST
#include "comun/marco.h"
#include "instancia.h"
#include "multiinst.h"
#include "multiinst/multiinst_interno.h"
#ifndef _WIN32
#include "llamadas.h"
#include "objeto_compartido.h"
#endif
#include "plataforma.h"
#include "base_windows.h"
#include "zz_test.h"

namespace plat = zuzive::plataforma;
using zztest::Dormidas;
using zztest::Grabadora;

namespace {

using zztest::espera_fichero;

#ifndef _WIN32
// Probes descriptors 0 to 1023 with F_GETFD, which changes nothing and fails on a closed one. A
// descriptor numbered 1024 or higher is not counted. Comparing the count before and after a failed
// claim shows a leak.
int descriptores_abiertos() {
  int n = 0;
  for (int fd = 0; fd < 1024; ++fd) n += fcntl(fd, F_GETFD) != -1;
  return n;
}
#endif

// The handle starts at address 1, not null, so a refused claim passes the nullptr checks only when
// the call really wrote null. The struct has no destructor: leaving scope does not give up the
// claim.
struct Toma {
  zuzive_bool ok = -1;
  multiinst_recurso *h = reinterpret_cast<multiinst_recurso *>(1);
};

// A caller that gets CIERTO must pass the address of h to multiinst_finalizar_acceso_recurso, or
// the claim lasts on.
Toma toma(const char16_t *id, uint16_t espera) {
  Toma t;
  multiinst_iniciar_acceso_recurso_si_es_posible(id, espera, &t.ok, &t.h);
  return t;
}

}  // namespace

// Takes the resource args[0] at once; writes args[1] ("1" taken, "0" not);
// gives it up once args[2] exists (never when empty), then writes args[3].
ZZ_HIJA(hija_retiene) {
  std::u16string id = zuzive::detail::de_utf8(args[0]);
  Toma t = toma(id.c_str(), 0);
  zztest::escribe_fichero(args[1] + ".tmp", t.ok == CIERTO ? "1" : "0");
  // The answer is written under another name and then renamed, so whoever waits for args[1] never
  // finds it present but still empty.
  rename((args[1] + ".tmp").c_str(), args[1].c_str());
  if (t.ok != CIERTO) return 1;
  if (args[2].empty()) {
    zztest::espera_a_que_la_maten();
  }
  if (!espera_fichero(args[2])) return 2;
  multiinst_finalizar_acceso_recurso(&t.h);
  // Written after the claim is given up, so a process that sees args[3] knows the resource is
  // already free.
  zztest::escribe_fichero(args[3], "");
  return 0;
}

// Tries the resource args[0] with the pause args[1] (recorded, not slept).
// 0: refused after exactly one pause of that length, nothing held; 1: taken;
// 3: anything else.
ZZ_HIJA(hija_intenta) {
  Dormidas d;
  std::u16string id = zuzive::detail::de_utf8(args[0]);
  const uint32_t espera = static_cast<uint32_t>(std::stoul(args[1]));
  // The pause is 16 bits wide but compared below at 32 bits. An argument of 65546 would be passed
  // as 10 and compared as 65546, giving exit code 3.
  Toma t = toma(id.c_str(), static_cast<uint16_t>(espera));
  if (t.ok == CIERTO && t.h != nullptr) return 1;
  // The whole list is compared: with 250, neither an empty list nor {250, 250} counts as a refusal
  // after one pause.
  if (t.ok == FALSO && t.h == nullptr && d.pausas() == std::vector<uint32_t>{espera}) return 0;
  return 3;
}

class Multiinst : public zztest::ConTemporal {
 protected:
  // The claim file of the POSIX backend's private directory.
  std::string fichero_de(const char16_t *id) {
    // The file name needs both steps, first the resource name and then the instance name, so that
    // every spelling of an identifier leads to one path. The string n belongs to this method,
    // which destroys it after r has been built from its UTF-8 form.
    char16_t *n = zuzive::detail::i_nombre_de_recurso(id);
    std::string r = tmp_.en("run/zuzive/") + plat::nombre_de_instancia(zuzive::detail::a_utf8(n));
    widestr_destruye(&n);
    return r;
  }
};

// Each doubled backslash in these literals is one character, so the third case starts with two of
// them and gives two underscores. Digits and existing underscores stay, and an empty identifier
// gives an empty string, not null. It follows that abc\def and ABC_DEF name the same resource.
TEST(MultiinstNombre, MayusculasYBarrasInvertidasComoSubrayados) {
  struct {
    const char16_t *id;
    const char16_t *nombre;
  } casos[] = {
      {u"multiinst_planos_composic", u"MULTIINST_PLANOS_COMPOSIC"},
      {u"abc\\def", u"ABC_DEF"},
      {u"\\\\srv\\Planos\\", u"__SRV_PLANOS_"},
      {u"ya_MAYUS_09", u"YA_MAYUS_09"},
      {u"", u""},
  };
  for (auto &c : casos) {
    char16_t *n = zuzive::detail::i_nombre_de_recurso(c.id);
    EXPECT_EQ(std::u16string(n), std::u16string(c.nombre)) << zuzive::detail::a_utf8(c.id);
    widestr_destruye(&n);
  }
  EXPECT_EQ(std::u16string(multiinst_id_recurso_planos_composic()), u"multiinst_planos_composic");
}

TEST_F(Multiinst, OtroProcesoEsRechazadoTrasUnaPausa) {
  Grabadora g;
  Toma t = toma(u"planos", 250);
  ASSERT_EQ(t.ok, CIERTO);
  ASSERT_NE(t.h, nullptr);
  // Exit code 0 means refused after one pause of 250; the same child returns 1 further down, once
  // the claim has been given up.
  EXPECT_EQ(zztest::hijo_ejecuta("hija_intenta", {"planos", "250"}), 0);
  // Any spelling of the same name is the same resource.
  EXPECT_EQ(zztest::hijo_ejecuta("hija_intenta", {"PLANOS", "7"}), 0);
  multiinst_finalizar_acceso_recurso(&t.h);
  EXPECT_EQ(t.h, nullptr);
  EXPECT_EQ(zztest::hijo_ejecuta("hija_intenta", {"planos", "250"}), 1);
  EXPECT_EQ(g.cuantos(), 0u);
}

// A claim belongs to its handle, not to its process. Ordinary POSIX record locks do not conflict
// within one process, so they alone could not give this refusal.
TEST_F(Multiinst, MismoProcesoTambienEsRechazado) {
  Dormidas d;
  Toma t = toma(u"abc\\def", 40);
  ASSERT_EQ(t.ok, CIERTO);
  EXPECT_TRUE(d.pausas().empty());
  Toma u = toma(u"ABC_DEF", 40);
  EXPECT_EQ(u.ok, FALSO);
  EXPECT_EQ(u.h, nullptr);
  // The list holds one entry: the first claim found the resource free and did not pause, and the
  // refused one paused once for 40.
  EXPECT_EQ(d.pausas(), std::vector<uint32_t>{40});
  EXPECT_EQ(multiinst_es_posible_acceso_recurso(u"Abc\\Def", 3), FALSO);
  multiinst_finalizar_acceso_recurso(&t.h);
  Toma v = toma(u"abc_DEF", 40);
  EXPECT_EQ(v.ok, CIERTO);
  multiinst_finalizar_acceso_recurso(&v.h);
}

TEST_F(Multiinst, ConcedidoSiElOtroSueltaDuranteLaPausa) {
  const std::string tengo = tmp_.en("tengo"), suelta = tmp_.en("suelta"), solte = tmp_.en("solte");
  zztest::Hijo h = zztest::hijo_lanza("hija_retiene", {"planos", tengo, suelta, solte});
  ASSERT_TRUE(espera_fichero(tengo));
  ASSERT_EQ(zztest::lee_fichero(tengo), "1");
  Dormidas d;
  // Runs in place of the pause: it tells the child to let go and waits until it has. The second
  // attempt inside toma() therefore finds the resource free every time, without depending on
  // timing.
  d.al_dormir = [&](uint32_t) {
    zztest::escribe_fichero(suelta, "");
    espera_fichero(solte);
  };
  Toma t = toma(u"planos", 300);
  EXPECT_EQ(t.ok, CIERTO);
  EXPECT_NE(t.h, nullptr);
  EXPECT_EQ(d.pausas(), std::vector<uint32_t>{300});
  EXPECT_EQ(h.espera(), 0);
  multiinst_finalizar_acceso_recurso(&t.h);
}

TEST_F(Multiinst, UnTitularMatadoLiberaElRecurso) {
  Dormidas d;
  const std::string tengo = tmp_.en("tengo");
  zztest::Hijo h = zztest::hijo_lanza("hija_retiene", {"planos", tengo, "", ""});
  ASSERT_TRUE(espera_fichero(tengo));
  ASSERT_EQ(zztest::lee_fichero(tengo), "1");
  EXPECT_EQ(multiinst_es_posible_acceso_recurso(u"planos", 5), FALSO);
  // SIGKILL lets the child run no code of its own, so the claim has to end with the process
  // itself.
  h.mata(SIGKILL);
  // Waiting comes before the probe, since the claim could still be held while the child is dying.
  // With SIGKILL as 9 the expected value is 137.
  EXPECT_EQ(h.espera(), 128 + SIGKILL);
  EXPECT_EQ(multiinst_es_posible_acceso_recurso(u"planos", 5), CIERTO);
}

TEST_F(Multiinst, LaSondaDejaLibreUnRecursoLibre) {
  Dormidas d;
  EXPECT_EQ(multiinst_es_posible_acceso_recurso(u"planos", 5), CIERTO);
  // The second probe would be refused if the first had kept what it took.
  EXPECT_EQ(multiinst_es_posible_acceso_recurso(u"planos", 5), CIERTO);
  EXPECT_TRUE(d.pausas().empty());
  // Another process finds it free as well.
  EXPECT_EQ(zztest::hijo_ejecuta("hija_intenta", {"planos", "5"}), 1);
#ifndef _WIN32
  // A claim given up takes its lock file with it.
  EXPECT_FALSE(zztest::existe(fichero_de(u"planos")));
#endif
  Toma t = toma(u"planos", 0);
  ASSERT_EQ(t.ok, CIERTO);
#ifndef _WIN32
  struct stat st;
  ASSERT_EQ(lstat(fichero_de(u"planos").c_str(), &st), 0);  // open to this user only while held
  // lstat looks at the name itself, so a symbolic link would fail here instead of being followed
  // to a regular file.
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
  multiinst_finalizar_acceso_recurso(&t.h);
#ifndef _WIN32
  EXPECT_FALSE(zztest::existe(fichero_de(u"planos")));
#endif
  // and it is free again
  EXPECT_EQ(zztest::hijo_ejecuta("hija_intenta", {"planos", "5"}), 1);
}

TEST_F(Multiinst, UnHijoDeForkNoRetieneElRecurso) {
  ZZ_SOLO_POSIX("fork: a child of fork() does not hold its parent's claim");
#ifndef _WIN32
  Toma t = toma(u"planos", 0);
  ASSERT_EQ(t.ok, CIERTO);
  // The byte in listo tells the parent that fork() has returned in the child; fin keeps the child
  // alive until the parent closes its write end.
  int fin[2], listo[2];
  ASSERT_EQ(pipe(fin), 0);
  ASSERT_EQ(pipe(listo), 0);
  pid_t pid = fork();
  if (pid == 0) {
    // fork() has returned here, so the child has let go of the claim.
    char c = 1;
    // The child must drop its own copy of the write end. Otherwise its read would never see the
    // end of the pipe and the parent would hang in waitpid.
    close(fin[1]);
    (void)!write(listo[1], &c, 1);
    (void)!read(fin[0], &c, 1);
    // Leaves without the exit handlers and buffered output copied from the parent.
    _exit(0);
  }
  char c;
  ASSERT_EQ(read(listo[0], &c, 1), 1);
  // By now the child has let go. A descriptor it still shared would keep an open-file lock alive
  // after the parent closed its own.
  multiinst_finalizar_acceso_recurso(&t.h);
  // The child still runs and has every descriptor it inherited but the claim.
  EXPECT_EQ(multiinst_es_posible_acceso_recurso(u"planos", 0), CIERTO);
  // Closes the last write end, which ends the child's read; it has to come before waitpid.
  close(fin[1]);
  int st;
  waitpid(pid, &st, 0);
  for (int fd : {fin[0], listo[0], listo[1]}) close(fd);
#endif
}

TEST_F(Multiinst, DireccionesNulasSeInformanYNadaSeToca) {
  Grabadora g;
  // The values 7 and address 1 show that the valid output is left alone when the other one is
  // null.
  zuzive_bool ok = 7;
  multiinst_recurso *h = reinterpret_cast<multiinst_recurso *>(1);
  multiinst_iniciar_acceso_recurso_si_es_posible(u"planos", 0, nullptr, &h);
  EXPECT_EQ(h, reinterpret_cast<multiinst_recurso *>(1));
  multiinst_iniciar_acceso_recurso_si_es_posible(u"planos", 0, &ok, nullptr);
  EXPECT_EQ(ok, 7);
  multiinst_iniciar_acceso_recurso_si_es_posible(u"planos", 0, nullptr, nullptr);
  multiinst_finalizar_acceso_recurso(nullptr);
  auto v = g.informes();
  std::vector<std::string> condiciones;
  for (auto &i : v) {
    condiciones.push_back(i.condicion);
    EXPECT_EQ(i.modulo, "multiinst (ZUZIVE.DLL)");
    EXPECT_EQ(i.tipo, ZUZIVE_INFORME_ERROR_INTERNO);
  }
  // The two addresses are checked separately, so the third call gives two reports: 1 + 1 + 2 + 1
  // makes five.
  EXPECT_EQ(condiciones, (std::vector<std::string>{"(es_posible_acceso_recurso) != NULL", "(mutex_recurso) != NULL",
                                                   "(es_posible_acceso_recurso) != NULL", "(mutex_recurso) != NULL",
                                                   "(mutex_recurso) != NULL"}));
  // None of them took the resource.
  EXPECT_EQ(multiinst_es_posible_acceso_recurso(u"planos", 0), CIERTO);
}

TEST_F(Multiinst, SoltarDosVecesSeInformaLaSegunda) {
  Grabadora g;
  Toma t = toma(u"planos", 0);
  ASSERT_EQ(t.ok, CIERTO);
  multiinst_finalizar_acceso_recurso(&t.h);
  EXPECT_EQ(g.cuantos(), 0u);
  // The first release set the handle to null, so this passes a valid address holding null. That is
  // a different condition from a null address.
  multiinst_finalizar_acceso_recurso(&t.h);
  ASSERT_EQ(g.cuantos(), 1u);
  EXPECT_EQ(g.informes()[0].condicion, "(*mutex_recurso) != NULL");
}

TEST_F(Multiinst, FallosDelSistemaDanFalsoSinReintentoYSeInforman) {
  ZZ_SOLO_POSIX("fault injected through the POSIX backend's call table (llamadas.h)");
#ifndef _WIN32
  struct Caso {
    const char *que;
    void (*rompe)(plat::llamadas_sistema &);
  } casos[] = {
      {"openat", [](plat::llamadas_sistema &l) {
         l.openat = [](int, const char *, int, mode_t) -> int {
           errno = EMFILE;
           return -1;
         };
       }},
      {"fstat", [](plat::llamadas_sistema &l) {
         l.fstat = [](int, struct stat *) -> int {
           errno = EIO;
           return -1;
         };
       }},
      {"fcntl", [](plat::llamadas_sistema &l) {
         l.fcntl_lock = [](int, int, struct flock *) -> int {
           errno = ENOLCK;
           return -1;
         };
       }},
  };
  Grabadora g;
  Dormidas d;
  // Called before the count and before any call is broken, so whatever it opens is already part of
  // the baseline.
  ASSERT_GE(plat::directorio_privado(), 0);
  const int abiertos = descriptores_abiertos();
  for (auto &c : casos) {
    c.rompe(plat::llamadas());
    Toma t = toma(u"planos", 100);
    // The real calls come back before the checks, so each fault touches a single claim.
    plat::restaura_llamadas();
    EXPECT_EQ(t.ok, FALSO) << c.que;
    EXPECT_EQ(t.h, nullptr) << c.que;
    // ERROR_ALREADY_EXISTS would make the failure look like a resource held by somebody else.
    EXPECT_NE(GetLastError(), static_cast<uint32_t>(ERROR_ALREADY_EXISTS)) << c.que;
    EXPECT_EQ(descriptores_abiertos(), abiertos) << c.que;
  }
  // A pause is for a resource that is held; after a system failure there is no second attempt to
  // wait for.
  EXPECT_TRUE(d.pausas().empty());
  // A failure is no answer about the resource: each one is said, with the
  // system's code.
  ASSERT_EQ(g.cuantos(), 3u);
  EXPECT_EQ(g.informes()[0].mensaje, "Error (PLANOS): reclama " + std::to_string(ZZ_ERROR_DE_ERRNO_BASE | EMFILE));
  EXPECT_EQ(g.informes()[1].mensaje, "Error (PLANOS): reclama " + std::to_string(ZZ_ERROR_DE_ERRNO_BASE | EIO));
  EXPECT_EQ(g.informes()[2].mensaje, "Error (PLANOS): reclama " + std::to_string(ZZ_ERROR_DE_ERRNO_BASE | ENOLCK));
  EXPECT_EQ(multiinst_es_posible_acceso_recurso(u"planos", 0), CIERTO);
#endif
}

TEST_F(Multiinst, ObjetosPlantadosConSuNombreNoSonUnaReclamacion) {
  ZZ_SOLO_POSIX("objects planted under a claim file's name in the POSIX backend's private directory");
#ifndef _WIN32
  ASSERT_GE(plat::directorio_privado(), 0);
  // This path is never created, so the symbolic link dangles. An open that followed the link and
  // created its target would make the file appear, which the check after the loop looks for.
  const std::string ajeno = tmp_.en("ajeno");
  struct Caso {
    const char16_t *id;
    int (*planta)(const std::string &ruta, const std::string &ajeno);
  } casos[] = {
      {u"enlace", [](const std::string &r, const std::string &a) { return symlink(a.c_str(), r.c_str()); }},
      {u"fifo", [](const std::string &r, const std::string &) { return mkfifo(r.c_str(), 0600); }},
      {u"carpeta", [](const std::string &r, const std::string &) { return mkdir(r.c_str(), 0700); }},
  };
  Grabadora g;
  Dormidas d;
  for (auto &c : casos) {
    ASSERT_EQ(c.planta(fichero_de(c.id), ajeno), 0);
    Toma t = toma(c.id, 10);
    EXPECT_EQ(t.ok, FALSO) << zuzive::detail::a_utf8(c.id);
    EXPECT_EQ(t.h, nullptr);
    EXPECT_EQ(multiinst_es_posible_acceso_recurso(c.id, 10), FALSO);
  }
  EXPECT_FALSE(zztest::existe(ajeno));
  EXPECT_TRUE(d.pausas().empty());
  // Refused (5), not held: each attempt says so.
  ASSERT_EQ(g.cuantos(), 6u);
  for (const auto &i : g.informes()) EXPECT_NE(i.mensaje.find("): reclama 5"), std::string::npos) << i.mensaje;
#endif
}

TEST_F(Multiinst, UnEnlaceDuroConSuNombreNoEsUnaReclamacion) {
  ZZ_SOLO_POSIX("a hard link under a claim file's name in the POSIX backend's private directory");
#ifndef _WIN32
  ASSERT_GE(plat::directorio_privado(), 0);
  const std::string otro = tmp_.en("otro");
  zztest::escribe_fichero(otro, "datos");
  // With these permissions the file matches a real claim file in type and mode, so neither can be
  // the reason for the refusal.
  ASSERT_EQ(chmod(otro.c_str(), 0600), 0);
  ASSERT_EQ(link(otro.c_str(), fichero_de(u"enlazado").c_str()), 0);
  Grabadora g;
  Dormidas d;
  Toma t = toma(u"enlazado", 10);
  EXPECT_EQ(t.ok, FALSO);
  EXPECT_EQ(t.h, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<uint32_t>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(d.pausas().empty());  // refused, not held
  ASSERT_EQ(g.cuantos(), 1u);
  EXPECT_EQ(g.informes()[0].mensaje, "Error (ENLAZADO): reclama 5");
  // Nobody else's file is locked or changed through it.
  int fd = open(otro.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  // F_OFD_SETLK requires l_pid to be 0. The zeroed struct also gives a start at offset 0, so with
  // l_len 1 the lock covers the first byte alone.
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_len = 1;
  // A lock of this kind conflicts with one held through another open of the same file, even in
  // this process, so success shows that none was left behind.
  EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &fl), 0);
  close(fd);
  EXPECT_EQ(zztest::lee_fichero(otro), "datos");
#endif
}

TEST_F(Multiinst, IdentificadorNuloSeInforma) {
  Grabadora g;
  Toma t = toma(nullptr, 0);
  // Unlike a null output address, a null identifier leaves both outputs usable, and they are set
  // to a refusal.
  EXPECT_EQ(t.ok, FALSO);
  EXPECT_EQ(t.h, nullptr);
  EXPECT_EQ(multiinst_es_posible_acceso_recurso(nullptr, 0), FALSO);
  EXPECT_EQ(g.cuantos(), 2u);
  EXPECT_TRUE(g.hay_condicion("(id_recurso) != NULL"));
}

#ifndef _WIN32
// args: resource, counter file (two 32-bit counters: holders now, overlaps
// seen), rounds. Takes and gives up the resource over and over; while it
// holds it nobody else may.
ZZ_HIJA(hija_reclama_en_bucle) {
  const std::u16string id = zuzive::detail::de_utf8(args[0]);
  int fd = open(args[1].c_str(), O_RDWR);
  if (fd < 0) return 2;
  // MAP_SHARED lets the atomics work between processes. The file must already hold 8 bytes,
  // because touching a mapped page beyond the end of a file raises SIGBUS.
  auto *c = static_cast<std::atomic<int32_t> *>(mmap(nullptr, 8, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
  if (c == MAP_FAILED) return 2;
  const int rondas = std::stoi(args[2]);
  int tomadas = 0;
  for (int i = 0; i < rondas; ++i) {
    Toma t = toma(id.c_str(), 0);
    // A refused attempt uses up its round, so the loop ends however often the others win.
    if (t.ok != CIERTO) continue;
    ++tomadas;
    // fetch_add returns the old value: 0 for a lone holder. If another were inside it would return
    // 1, and the overlap would be counted.
    if (c[0].fetch_add(1) != 0) c[1].fetch_add(1);
    // Giving up the processor while holding the claim gives the other processes more chance to
    // break in.
    sched_yield();
    // Must come before the release: the next holder could otherwise still read 1 and count an
    // overlap that never happened.
    c[0].fetch_sub(1);
    multiinst_finalizar_acceso_recurso(&t.h);
  }
  // A process that never got the claim has tested nothing, so that counts as a failure.
  return tomadas > 0 ? 0 : 3;
}

// args: rounds. Sweeps the private directory over and over.
ZZ_HIJA(hija_barre_en_bucle) {
  const int dir = plat::directorio_privado();
  if (dir < 0) return 2;
  for (int i = 0, n = std::stoi(args[0]); i < n; ++i) plat::barre_objetos_abandonados(dir);
  return 0;
}

#endif

TEST_F(Multiinst, QuitarLosFicherosDeReclamacionNuncaDejaDosTitulares) {
  ZZ_SOLO_POSIX("the claim files of the POSIX backend's private directory, swept while claimed");
#ifndef _WIN32
  // Claim files go at every release and under a sweep that keeps running:
  // an opener that locked a removed file must notice and start again.
  const std::string contador = tmp_.en("contador");
  // Sets both counters to zero and gives the file the 8 bytes the children map, so it has to
  // precede their launch.
  zztest::escribe_fichero(contador, std::string(8, '\0'));
  std::vector<zztest::Hijo> hijos;
  // Four processes with 3000 rounds each make 12000 attempts on one name while the sweeper runs.
  for (int i = 0; i < 4; ++i) hijos.push_back(zztest::hijo_lanza("hija_reclama_en_bucle", {"disputado", contador, "3000"}));
  hijos.push_back(zztest::hijo_lanza("hija_barre_en_bucle", {"3000"}));
  for (auto &h : hijos) EXPECT_EQ(h.espera(), 0);
  const std::string c = zztest::lee_fichero(contador);
  int32_t v[2];
  std::memcpy(v, c.data(), 8);
  // A value other than 0 would mean that some holder entered without leaving.
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[1], 0) << "two holders at once";
  EXPECT_FALSE(zztest::existe(fichero_de(u"disputado")));
  EXPECT_EQ(multiinst_es_posible_acceso_recurso(u"disputado", 0), CIERTO);
#endif
}

class MultiinstHilos : public zztest::ConTemporal {};

TEST_F(MultiinstHilos, SoloUnHiloTomaElRecurso) {
  constexpr int k_hilos = 8, k_rondas = 40;
  std::atomic<int> tomados{0};
  std::vector<multiinst_recurso *> ganadores(k_hilos, nullptr);
  zztest::Barrera salida(k_hilos), fin(k_hilos);
  std::vector<std::thread> hilos;
  std::atomic<int> rondas_mal{0};
  for (int i = 0; i < k_hilos; ++i)
    hilos.emplace_back([&, i] {
      for (int r = 0; r < k_rondas; ++r) {
        // Lines up the eight threads so that they try at nearly the same moment.
        salida.espera();
        Toma t = toma(u"compartido", 0);
        if (t.ok == CIERTO) tomados.fetch_add(1);
        ganadores[i] = t.h;
        // Nobody lets go until all eight have tried. Without this barrier a quick winner could
        // release early and a second thread could rightly win the same round.
        fin.espera();
        // Thread 0 alone reads and resets the count. No thread can add to it meanwhile, because
        // the next round's first barrier also waits for thread 0.
        if (i == 0 && tomados.exchange(0) != 1) rondas_mal.fetch_add(1);
        // The winner releases before it reaches the next barrier, so each round starts with the
        // resource free.
        if (ganadores[i]) multiinst_finalizar_acceso_recurso(&ganadores[i]);
      }
    });
  for (auto &h : hilos) h.join();
  EXPECT_EQ(rondas_mal.load(), 0);
  EXPECT_EQ(multiinst_es_posible_acceso_recurso(u"compartido", 0), CIERTO);
}

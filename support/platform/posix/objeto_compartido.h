// Named objects shared between the processes of one user: a small file in the
// private directory, mapped read-write, with the creation, "in use",
// last-close and reclaim protocol that mutexes between applications and
// shared memory segments both rest on.
#ifndef ZZ_OBJETO_COMPARTIDO_H
#define ZZ_OBJETO_COMPARTIDO_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zuzive::plataforma {

// One object as this process sees it: one file descriptor, one mapping and
// one "in use" mark per name per process, shared by every opening of the
// name in the process (reference counted).
struct ObjetoCompartido;

struct opciones_objeto {
  // Size in bytes of a new object (not 0).
  size_t tam = 0;
  // An existing object must have exactly tam bytes; when false it must have
  // at least tam, and the whole file is mapped (tam_objeto tells its size).
  bool tam_exacto = true;
  // Reserve the blocks (posix_fallocate) of a new object, and of one taken
  // over from dead users, before anything is stored in it, so that a full
  // memory file system fails the opening (last error 112) instead of
  // raising SIGBUS at a later store. Only an object whose mapping is never
  // stored into (one used for its locks alone) can do without.
  bool reservar = true;
  // Never create: a missing object, or one whose users all died, fails with
  // last error 2 (ERROR_FILE_NOT_FOUND).
  bool solo_abrir = false;
  // A regular file of this user with one link but another mode under the
  // name is given mode 0600 and used, instead of being refused. Only for
  // objects whose contents mean nothing (their locks are all that is used):
  // a file the user made some other way is then no danger to them.
  bool repara_modo = false;
  // Prepares the bytes of an object that this process has just made (all
  // zero, reclamado = false) or taken over from users that all died (old
  // contents, cut to tam; reclamado = true), before any other process can
  // use it.
  // Returning false fails the opening; the callback sets the last error.
  bool (*inicializa)(void *memoria, size_t tam, bool reclamado, void *contexto) = nullptr;
  // Judges the bytes of an object that other users already hold (called with
  // the "in use" mark taken). Returning false refuses the object; the
  // callback sets the last error.
  bool (*comprueba)(const void *memoria, size_t tam, void *contexto) = nullptr;
  // Bytes of this process's own memory that go with the object (local_objeto),
  // zero when the process first opens it and kept for as long as the
  // process keeps the object: what the process alone knows of it. An
  // existing object with less is refused (last error 5).
  size_t tam_local = 0;
  // Asked at the last close in this process: false keeps the mapping and the
  // "in use" mark for the rest of the process's life (e.g. a robust mutex
  // still held by one of its threads must never be unmapped). Null: free.
  bool (*se_puede_liberar)(void *memoria, size_t tam, void *local, void *contexto) = nullptr;
  void *contexto = nullptr;
};

// Opens the object `nombre` of class `clase` (a short word such as "mutex" or
// "shm" that keeps the kinds of objects apart), creating it unless
// solo_abrir. *ya_existia (may be null) tells whether the object already
// existed, in this process or in another; an object reclaimed from dead
// users counts as new (its file is cut to tam when it was longer). The file
// must be a regular file of this user with mode 0600 and one link, and, when
// some process uses it, of the right size, else the opening is refused (last
// error 5); so is a symbolic link planted under the name. One whose users
// all died is taken over at the size asked for. At a normal exit the objects still open in the
// process lose their files when no other process uses them. Returns null with the last
// error set on failure. Blocks only for as long as another process needs to
// finish publishing, reclaiming or removing the same object. Thread-safe.
ObjetoCompartido *abre_objeto(std::string_view clase, std::string_view nombre, const opciones_objeto &op,
                              bool *ya_existia);

// Registers, once, the fork handlers of the object table (after the private
// directory's: the table's lock is never held while the directory is
// asked for). Layers that hold a lock of their own while opening objects
// call it before registering theirs. Also done at load.
void prepara_fork_objetos();

// The mapping (valid until the last close) and its size.
void *memoria_objeto(const ObjetoCompartido *o);
size_t tam_objeto(const ObjetoCompartido *o);
// The process's own bytes of the object (opciones_objeto::tam_local), valid
// for as long as a reference to it is; null when it has none.
void *local_objeto(const ObjetoCompartido *o);
// The object's descriptor (valid until the last close), for locks of the
// caller's own beyond bytes 0 to 2, which the protocol uses.
int descriptor_objeto(const ObjetoCompartido *o);

// One byte's open-file-description lock on fd: orden is F_OFD_SETLK,
// F_OFD_SETLKW or F_OFD_GETLK, tipo F_RDLCK, F_WRLCK or F_UNLCK. The set
// orders give 0 or -1 (errno set; an interruption is retried); F_OFD_GETLK
// gives 0 when tipo could be had, 1 when another holds a conflicting lock,
// -1 on a failure. The protocol's locks all go through it.
int cerrojo_de_byte(int fd, int orden, short tipo, int64_t byte);
// False in a child process for the objects it inherited through fork: the
// child drops them (their descriptors are closed; the memory stays mapped but
// must not be used) and every operation on them fails.
bool objeto_vigente(const ObjetoCompartido *o);

// Drops one reference. The last one in the process releases the mapping and
// the "in use" mark; if no other process uses the object any more, its file
// is removed. May wait for another process that is closing the same object.
// False with the last error set when a system call failed (the reference is
// dropped all the same). Thread-safe; `o` must not be used afterwards.
bool cierra_objeto(ObjetoCompartido *o);

// Removes from the private directory `dir` the files that users which are
// all gone left behind: objects whose users died or ended without closing
// them, claims whose holders ended. Every file there keeps this protocol or
// the claims' (instancia.h): whoever uses a file holds a lock on its byte 0,
// and the sweep takes byte 0 exclusively (of a claim, byte 1 first, which
// tells claimers that it is a sweep) and checks that the name still names
// that file; it never takes an object's byte 1, its closers' queue. So a file is removed only when nobody uses
// it, and an opener that holds the removed file notices and starts again.
// Only regular files of this user with mode 0600 and one link whose names
// look like "<class>.<name>" (the name may be empty) are touched (hidden files of a creation only
// when older than a minute). Never waits; reads and examines a bounded
// number of names. Keeps errno and the last error. Called by
// directorio_privado at the first use of a directory in a process.
void barre_objetos_abandonados(int dir);

// A new file of mode 0600 in the private directory `dir` that nobody can
// see yet (O_TMPFILE; where the file system lacks it, a hidden name
// ".tmp.<pid>.<n>" of this process, which `temporal` then holds; else it is
// left empty). Its mode is right whatever the umask, so no other process
// ever meets it with a wrong one. -1 with errno set on failure.
int crea_fichero_oculto(int dir, std::string &temporal);
// Gives that file the name `fichero` in `dir`, never replacing a file there
// (EEXIST then) and never showing it with two links. The hidden name is gone
// afterwards either way. 0, or -1 with errno set.
int publica_fichero(int fd, int dir, const std::string &temporal, const std::string &fichero);

// The file name of an object inside the private directory (for tests).
std::string nombre_fichero_objeto(std::string_view clase, std::string_view nombre);

}  // namespace zuzive::plataforma

#endif

// The shared record of the spin mutex, read and written in place in a
// mapped segment: 46 bytes, little-endian, no gaps; bloqueo at 0, twenty
// entry marks from 2, the holder's process number at 42.
#ifndef ZZ_SAFEMUTEX_REGISTRO_H
#define ZZ_SAFEMUTEX_REGISTRO_H

#include <cstddef>
#include <cstdint>

namespace zuzive::detail {

inline constexpr size_t k_tam_registro_safemutex = 46;
inline constexpr size_t k_pos_marcas = 2;
inline constexpr int k_num_marcas = 20;
inline constexpr size_t k_pos_id_proceso = 42;

// The record at p (at least 2-byte aligned, as a mapping is). Any number of
// threads and processes may use one record at once: each mark is claimed by
// one atomic compare-and-exchange and cleared by one atomic store.
class RegistroSafemutex {
 public:
  explicit RegistroSafemutex(void *p) noexcept : p_(static_cast<uint8_t *>(p)) {}

  // One attempt on the marks, index 0 to 19: true when it set all twenty.
  // It stops at the first mark that is not 0, leaving set the marks it set.
  bool intenta_marcas() noexcept;
  // Clears the marks from the last to the first.
  void suelta_marcas() noexcept;

  int16_t bloqueo() const noexcept;
  void pon_bloqueo(int16_t v) noexcept;
  uint32_t id_proceso_activo() const noexcept;
  void pon_id_proceso_activo(uint32_t v) noexcept;
  uint16_t marca(int i) const noexcept;

 private:
  uint8_t *p_;
};

}  // namespace zuzive::detail

#endif

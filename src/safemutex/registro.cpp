// The spin mutex's shared record in place: atomic 16-bit marks, and the
// holder's fields, all kept little-endian whatever the host's order.
#define ZUZIVE_MODULO ZZ_MODULO_SAFEMUTEX
#include "safemutex/registro.h"

#include <atomic>
#include <bit>
#include <cstring>

namespace zuzive::detail {
namespace {

constexpr uint16_t i_le16(uint16_t v) noexcept {
  if constexpr (std::endian::native == std::endian::little)
    return v;
  else
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

constexpr uint32_t i_le32(uint32_t v) noexcept {
  if constexpr (std::endian::native == std::endian::little)
    return v;
  else
    return __builtin_bswap32(v);
}

constexpr uint16_t k_marca_puesta = i_le16(1);

// The record lives in memory that other processes write: it is reached only
// through atomic references, never through plain objects the compiler could
// keep in registers.
inline std::atomic_ref<uint16_t> i_palabra(uint8_t *p, size_t pos) noexcept {
  return std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t *>(p + pos));
}

}  // namespace

// (The record's address is read once: each atomic instruction would
// otherwise make the compiler read it again from the object.)
bool RegistroSafemutex::intenta_marcas() noexcept {
  uint8_t *const p = p_;
  for (int i = 0; i < k_num_marcas; ++i) {
    uint16_t esperado = 0;
    // Acquire: what the last holder wrote before clearing mark 0 is seen
    // by whoever claims it next.
    if (!i_palabra(p, k_pos_marcas + 2 * i)
             .compare_exchange_strong(esperado, k_marca_puesta, std::memory_order_acquire,
                                      std::memory_order_relaxed))
      return false;
  }
  return true;
}

void RegistroSafemutex::suelta_marcas() noexcept {
  // Release, last mark first: an entrant starts at mark 0, so it stays out
  // until every mark is clear, and it sees everything the holder wrote.
  uint8_t *const p = p_;
  for (int i = k_num_marcas - 1; i >= 0; --i) i_palabra(p, k_pos_marcas + 2 * i).store(0, std::memory_order_release);
}

uint16_t RegistroSafemutex::marca(int i) const noexcept {
  return i_le16(i_palabra(p_, k_pos_marcas + 2 * i).load(std::memory_order_relaxed));
}

int16_t RegistroSafemutex::bloqueo() const noexcept {
  return static_cast<int16_t>(i_le16(i_palabra(p_, 0).load(std::memory_order_relaxed)));
}

void RegistroSafemutex::pon_bloqueo(int16_t v) noexcept {
  i_palabra(p_, 0).store(i_le16(static_cast<uint16_t>(v)), std::memory_order_relaxed);
}

// Offset 42 is not 4-byte aligned, so the field cannot be one atomic word;
// only the holder writes it, under the marks.
uint32_t RegistroSafemutex::id_proceso_activo() const noexcept {
  uint32_t v;
  std::memcpy(&v, p_ + k_pos_id_proceso, sizeof v);
  return i_le32(v);
}

void RegistroSafemutex::pon_id_proceso_activo(uint32_t v) noexcept {
  v = i_le32(v);
  std::memcpy(p_ + k_pos_id_proceso, &v, sizeof v);
}

}  // namespace zuzive::detail

// Builds ZIP files byte by byte for the package tests: any entry name (an
// inner NUL included), any Unix type in the external attributes, and a
// declared size that may lie about the data.
#pragma once

#include <sys/stat.h>
#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kestrune::platform::instancepackage::testkit {

struct RawEntry {
  RawEntry(std::string n, std::string d, uint32_t m = S_IFREG | 0644,
           std::optional<uint32_t> size = std::nullopt, bool compress = true)
      : name(std::move(n)),
        data(std::move(d)),
        mode(m),
        declared(size),
        deflate(compress) {}

  std::string name;
  std::string data;
  uint32_t mode = S_IFREG | 0644;  // the Unix mode in the external attributes
  // The uncompressed size the headers declare; nullopt: the real size.
  std::optional<uint32_t> declared;
  bool deflate = true;
};

inline void Put(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(char((value >> (8 * i)) & 0xff));
}

inline std::string RawDeflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline std::string BuildZip(const std::vector<RawEntry>& entries) {
  std::string out, central;
  for (const RawEntry& e : entries) {
    const std::string body = e.deflate ? RawDeflate(e.data) : e.data;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
              static_cast<uInt>(e.data.size())));
    const uint32_t size = e.declared.value_or(uint32_t(e.data.size()));
    const uint16_t method = e.deflate ? 8 : 0;
    const uint32_t offset = static_cast<uint32_t>(out.size());
    Put(out, 0x04034b50, 4);
    Put(out, 20, 2);
    Put(out, 0, 2);
    Put(out, method, 2);
    Put(out, 0, 4);  // DOS time and date
    Put(out, crc, 4);
    Put(out, body.size(), 4);
    Put(out, size, 4);
    Put(out, e.name.size(), 2);
    Put(out, 0, 2);
    out += e.name;
    out += body;
    Put(central, 0x02014b50, 4);
    Put(central, 0x0314, 2);  // made by Unix
    Put(central, 20, 2);
    Put(central, 0, 2);
    Put(central, method, 2);
    Put(central, 0, 4);
    Put(central, crc, 4);
    Put(central, body.size(), 4);
    Put(central, size, 4);
    Put(central, e.name.size(), 2);
    Put(central, 0, 2);
    Put(central, 0, 2);
    Put(central, 0, 2);
    Put(central, 0, 2);
    Put(central, uint64_t(e.mode) << 16, 4);
    Put(central, offset, 4);
    central += e.name;
  }
  const uint32_t cd_offset = static_cast<uint32_t>(out.size());
  out += central;
  Put(out, 0x06054b50, 4);
  Put(out, 0, 4);
  Put(out, entries.size(), 2);
  Put(out, entries.size(), 2);
  Put(out, central.size(), 4);
  Put(out, cd_offset, 4);
  Put(out, 0, 2);
  return out;
}

}  // namespace kestrune::platform::instancepackage::testkit

// Content sniffing after the WHATWG MIME Sniffing standard: the rules for identifying a
// resource of unknown type, with scriptable types (HTML, XML, PDF) allowed, because the server
// sends the result as the Content-Type of files that have no known extension.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/content.h"

namespace corvane::http {

namespace {

// The standard looks at the first 512 bytes only (the "resource header").
constexpr size_t kSniffLen = 512;

using Bytes = std::string_view;

uint8_t at(Bytes s, size_t i) { return uint8_t(s[i]); }

bool isWhitespace(uint8_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20;
}

// The pattern matching algorithm: `pattern` and `mask` of equal length, optionally after
// leading white space.
bool matchMasked(Bytes s, Bytes pattern, Bytes mask, bool skipWhitespace) {
  size_t i = 0;
  if (skipWhitespace) {
    while (i < s.size() && isWhitespace(at(s, i))) i++;
  }
  if (s.size() - i < pattern.size()) return false;
  for (size_t p = 0; p < pattern.size(); p++, i++) {
    if ((at(s, i) & uint8_t(mask[p])) != uint8_t(pattern[p])) return false;
  }
  return true;
}

bool startsWith(Bytes s, Bytes prefix) { return s.substr(0, prefix.size()) == prefix; }

// An HTML pattern: case-insensitive tag after white space, then a tag-terminating byte
// (blank or ">").
bool matchHTML(Bytes s, std::string_view tag) {
  size_t i = 0;
  while (i < s.size() && isWhitespace(at(s, i))) i++;
  if (s.size() - i < tag.size() + 1) return false;
  for (size_t p = 0; p < tag.size(); p++, i++) {
    uint8_t c = at(s, i), want = uint8_t(tag[p]);
    if (want >= 'A' && want <= 'Z') c &= 0xDF;  // letters compare case-insensitively
    if (c != want) return false;
  }
  uint8_t term = at(s, i);
  return term == 0x20 || term == 0x3E;
}

bool isHTML(Bytes s) {
  static constexpr std::array<std::string_view, 17> kTags = {"<!DOCTYPE HTML",
                                                             "<HTML",
                                                             "<HEAD",
                                                             "<SCRIPT",
                                                             "<IFRAME",
                                                             "<H1",
                                                             "<DIV",
                                                             "<FONT",
                                                             "<TABLE",
                                                             "<A",
                                                             "<STYLE",
                                                             "<TITLE",
                                                             "<B",
                                                             "<BODY",
                                                             "<BR",
                                                             "<P",
                                                             "<!--"};
  for (std::string_view tag : kTags) {
    if (matchHTML(s, tag)) return true;
  }
  return false;
}

std::string_view imageType(Bytes s) {
  using namespace std::string_view_literals;
  if (startsWith(s, "\x00\x00\x01\x00"sv) || startsWith(s, "\x00\x00\x02\x00"sv)) {
    return "image/x-icon";
  }
  if (startsWith(s, "BM")) return "image/bmp";
  if (startsWith(s, "GIF87a") || startsWith(s, "GIF89a")) return "image/gif";
  if (matchMasked(s, "RIFF\x00\x00\x00\x00WEBPVP"sv,
                  "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, false)) {
    return "image/webp";
  }
  if (startsWith(s, "\x89PNG\r\n\x1A\n"sv)) return "image/png";
  if (startsWith(s, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  return "";
}

// The signature for MP4: an "ftyp" box whose major or one of whose compatible brands begins
// with "mp4".
bool isMP4(Bytes s) {
  if (s.size() < 12) return false;
  uint32_t boxSize = uint32_t(at(s, 0)) << 24 | uint32_t(at(s, 1)) << 16 | uint32_t(at(s, 2)) << 8 |
                     uint32_t(at(s, 3));
  if (s.size() < boxSize || boxSize % 4 != 0) return false;
  if (s.substr(4, 4) != "ftyp") return false;
  if (s.substr(8, 3) == "mp4") return true;
  for (size_t i = 16; i + 3 <= boxSize; i += 4) {
    if (s.substr(i, 3) == "mp4") return true;
  }
  return false;
}

// The length of the EBML variable-size integer starting at s[i].
size_t vintLength(Bytes s, size_t i) {
  uint8_t mask = 128;
  size_t n = 1;
  while (n < 8 && n < s.size() - i) {
    if (at(s, i) & mask) break;
    mask >>= 1;
    n++;
  }
  return n;
}

// "Matching a padded sequence": the pattern after any number of 0x00 bytes at `offset`.
bool matchPadded(Bytes s, Bytes pattern, size_t offset) {
  size_t z = 0;
  while (offset + z < s.size() && at(s, offset + z) == 0) z++;
  return s.size() >= offset + z + pattern.size() && s.substr(offset + z, pattern.size()) == pattern;
}

// The signature for WebM: an EBML header whose DocType element (0x42 0x82) says "webm".
bool isWebM(Bytes s) {
  using namespace std::string_view_literals;
  if (!startsWith(s, "\x1A\x45\xDF\xA3"sv)) return false;
  size_t iter = 4;
  while (iter < s.size() && iter < 38) {
    if (iter + 1 < s.size() && at(s, iter) == 0x42 && at(s, iter + 1) == 0x82) {
      iter += 2;
      if (iter >= s.size()) return false;
      iter += vintLength(s, iter);
      if (iter >= s.size()) return false;
      if (matchPadded(s, "webm", iter)) return true;
    }
    iter++;
  }
  return false;
}

// One MPEG audio layer III frame header at s[o]. The standard's wording of this check is
// garbled ("and" for "or", a stray subtraction); this is its evident intent: frame sync, layer
// III, a usable bit rate and sample rate.
bool mp3Header(Bytes s, size_t o) {
  if (s.size() < o + 4) return false;
  if (at(s, o) != 0xFF || (at(s, o + 1) & 0xE0) != 0xE0) return false;
  int layer = (at(s, o + 1) & 0x06) >> 1;
  if (layer != 1) return false;  // the bits 01 mean layer III
  int bitrate = (at(s, o + 2) & 0xF0) >> 4;
  if (bitrate == 15 || bitrate == 0) return false;
  int sampleRate = (at(s, o + 2) & 0x0C) >> 2;
  return sampleRate != 3;
}

// The size of the frame whose header is at s[o] (which mp3Header accepted).
size_t mp3FrameSize(Bytes s, size_t o) {
  static constexpr int kMPEG1Rates[] = {0,      32000,  40000,  48000,  56000,
                                        64000,  80000,  96000,  112000, 128000,
                                        160000, 192000, 224000, 256000, 320000};
  static constexpr int kMPEG2Rates[] = {0,     8000,  16000, 24000,  32000,  40000,  48000, 56000,
                                        64000, 80000, 96000, 112000, 128000, 144000, 160000};
  static constexpr int kFreq[] = {44100, 48000, 32000};
  int version = (at(s, o + 1) & 0x18) >> 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  int bitrateIndex = (at(s, o + 2) & 0xF0) >> 4;
  bool mpeg1 = version == 3;
  int bitrate = mpeg1 ? kMPEG1Rates[bitrateIndex] : kMPEG2Rates[bitrateIndex];
  int freq = kFreq[(at(s, o + 2) & 0x0C) >> 2];
  if (version == 2) freq /= 2;
  if (version == 0) freq /= 4;
  int scale = mpeg1 ? 144 : 72;
  size_t size = size_t(bitrate) * scale / freq;
  if (at(s, o + 2) & 0x02) size++;  // padding byte
  return size;
}

// The signature for MP3 without ID3: two frame headers one frame apart. (The standard bounds
// the skip by "s - length", always negative; the bound meant is the bytes that remain.)
bool isMP3WithoutID3(Bytes s) {
  if (!mp3Header(s, 0)) return false;
  size_t skip = mp3FrameSize(s, 0);
  if (skip < 4 || skip > s.size() - 4) return false;
  return mp3Header(s, skip);
}

std::string_view audioVideoType(Bytes s) {
  using namespace std::string_view_literals;
  const auto riff = "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv;
  if (matchMasked(s,
                  "FORM\x00\x00\x00\x00"
                  "AIFF"sv,
                  riff, false))
    return "audio/aiff";
  if (startsWith(s, "ID3")) return "audio/mpeg";
  if (startsWith(s, "OggS\x00"sv)) return "application/ogg";
  if (startsWith(s, "MThd\x00\x00\x00\x06"sv)) return "audio/midi";
  if (matchMasked(s,
                  "RIFF\x00\x00\x00\x00"
                  "AVI "sv,
                  riff, false))
    return "video/avi";
  if (matchMasked(s,
                  "RIFF\x00\x00\x00\x00"
                  "WAVE"sv,
                  riff, false))
    return "audio/wave";
  if (isMP4(s)) return "video/mp4";
  if (isWebM(s)) return "video/webm";
  if (isMP3WithoutID3(s)) return "audio/mpeg";
  return "";
}

std::string_view fontType(Bytes s) {
  using namespace std::string_view_literals;
  // Embedded OpenType ("LP" after 34 bytes of anything) is left out on purpose: any text with
  // those two letters at that offset would stop counting as text.
  if (startsWith(s, "\x00\x01\x00\x00"sv)) return "font/ttf";
  if (startsWith(s, "OTTO")) return "font/otf";
  if (startsWith(s, "ttcf")) return "font/collection";
  if (startsWith(s, "wOFF")) return "font/woff";
  if (startsWith(s, "wOF2")) return "font/woff2";
  return "";
}

std::string_view archiveType(Bytes s) {
  using namespace std::string_view_literals;
  if (startsWith(s, "\x1F\x8B\x08"sv)) return "application/x-gzip";
  if (startsWith(s, "PK\x03\x04"sv)) return "application/zip";
  if (startsWith(s, "Rar!\x1A\x07\x00"sv) || startsWith(s, "Rar!\x1A\x07\x01\x00"sv)) {
    return "application/x-rar-compressed";
  }
  return "";
}

bool isBinaryByte(uint8_t c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

}  // namespace

std::string sniffContentType(std::string_view head) {
  using namespace std::string_view_literals;
  Bytes s = head.substr(0, kSniffLen);

  if (isHTML(s)) return "text/html; charset=utf-8";
  {
    size_t i = 0;
    while (i < s.size() && isWhitespace(at(s, i))) i++;
    if (startsWith(s.substr(i), "<?xml")) return "text/xml; charset=utf-8";
  }
  if (startsWith(s, "%PDF-")) return "application/pdf";
  if (startsWith(s, "%!PS-Adobe-")) return "application/postscript";
  if (startsWith(s, "\xFE\xFF"sv)) return "text/plain; charset=utf-16be";
  if (startsWith(s, "\xFF\xFE"sv)) return "text/plain; charset=utf-16le";
  if (startsWith(s, "\xEF\xBB\xBF"sv)) return "text/plain; charset=utf-8";
  for (auto find : {imageType, audioVideoType, fontType, archiveType}) {
    std::string_view t = find(s);
    if (!t.empty()) return std::string(t);
  }
  for (char c : s) {
    if (isBinaryByte(uint8_t(c))) return "application/octet-stream";
  }
  return "text/plain; charset=utf-8";
}

}  // namespace corvane::http

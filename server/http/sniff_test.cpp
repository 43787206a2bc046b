/*
 * Checks sniffContentType against a table of inputs and the exact type string each must yield. It
 * covers HTML and XML markers after leading blanks, byte-order marks, and image, audio, video,
 * font and archive signatures. It also covers the binary-byte rule that chooses between plain text
 * and application/octet-stream. Each row is checked on its own, so one mismatch reports its data
 * and the remaining rows still run.
 */
#include <gtest/gtest.h>

#include "http/content.h"

namespace corvane::http {
namespace {

using namespace std::string_literals;

// Builds two identical frames back to back. The table expects this to sniff as audio/mpeg, while a
// single frame header followed by 100 zero bytes falls to application/octet-stream.
std::string mp3Frames() {
  // Two MPEG-1 layer III frames, 128 kbit/s at 44.1 kHz: 417 bytes each.
  std::string frame = "\xFF\xFB\x90\x00"s + std::string(413, '\0');
  return frame + frame;
}

TEST(Sniff, Table) {
  // One row: the input bytes and the full expected Content-Type, charset parameter included.
  struct Case {
    std::string data, type;
  };
  // Text answers carry a UTF-8 charset, so the expected strings must include it.
  const std::string html = "text/html; charset=utf-8", text = "text/plain; charset=utf-8";
  // Rows with embedded zero bytes use the s suffix so the std::string keeps them, since a plain
  // literal would end at the first NUL. The 512-byte row expects text because its NUL sits just
  // past the inspected window.
  std::vector<Case> cases = {
      {"<!DOCTYPE HTML><html>", html},
      {" \n\t<!doctype html>", html},
      {"<hTmL lang=en>", html},
      {"<HEAD>", html},
      {"<script>x</script>", html},
      {"<a href=x>", html},
      {"<b>bold", html},
      {"<p>", html},
      {"<!-- note -->", html},
      {"<abc>", text},  // "<a" needs a blank or ">" after it
      {"<html", text},  // no tag-terminating byte
      {"  <?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"%PDF-1.4", "application/pdf"},
      {"%!PS-Adobe-3.0", "application/postscript"},
      {"\xFE\xFF\x00h"s, "text/plain; charset=utf-16be"},
      {"\xFF\xFEh\x00"s, "text/plain; charset=utf-16le"},
      {"\xEF\xBB\xBFhello", text},
      {"GIF89a....", "image/gif"},
      {"GIF87a....", "image/gif"},
      {"\x89PNG\r\n\x1A\n\0\0"s, "image/png"},
      {"\xFF\xD8\xFF\xE0"s, "image/jpeg"},
      {"BM\x36\x00"s, "image/bmp"},
      {"\x00\x00\x01\x00\x01\x00"s, "image/x-icon"},
      {"RIFF\x10\x00\x00\x00WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\x00\x00\x00WAVEfmt "s, "audio/wave"},
      {"RIFF\x10\x00\x00\x00"
       "AVI LIST"s,
       "video/avi"},
      {"FORM\x10\x00\x00\x00"
       "AIFFCOMM"s,
       "audio/aiff"},
      {"ID3\x03\x00"s, "audio/mpeg"},
      {"OggS\x00\x02"s, "application/ogg"},
      {"MThd\x00\x00\x00\x06\x00\x01"s, "audio/midi"},
      {"\x00\x00\x00\x18"
       "ftypisom\x00\x00\x02\x00"
       "isommp41"s,
       "video/mp4"},
      {"\x00\x00\x00\x18"
       "ftypmp42\x00\x00\x00\x00"
       "mp42isom"s,
       "video/mp4"},
      {"\x1A\x45\xDF\xA3\x9F\x42\x86\x81\x01\x42\xF7\x81\x01\x42\xF2\x81\x04\x42\xF3\x81\x08"
       "\x42\x82\x84webm"s,
       "video/webm"},
      {"\x1A\x45\xDF\xA3\x9F\x42\x82\x88matroska"s, "application/octet-stream"},
      {mp3Frames(), "audio/mpeg"},
      {"\xFF\xFB\x90\x00"s + std::string(100, '\0'), "application/octet-stream"},  // one frame
      {"wOFF\x00\x01"s, "font/woff"},
      {"wOF2\x00\x01"s, "font/woff2"},
      {"OTTO\x00\x0A"s, "font/otf"},
      {"\x00\x01\x00\x00\x00\x0A"s, "font/ttf"},
      {"\x1F\x8B\x08\x00"s, "application/x-gzip"},
      {"PK\x03\x04\x14\x00"s, "application/zip"},
      {"Rar!\x1A\x07\x00"s, "application/x-rar-compressed"},
      {"Rar!\x1A\x07\x01\x00"s, "application/x-rar-compressed"},
      {"", text},
      {"plain words\r\n\tand tabs\x1B[0m", text},  // ESC (0x1B) is not a binary byte
      {"abc\x00"s, "application/octet-stream"},
      {"abc\x0B", "application/octet-stream"},
      {"abc\x1C", "application/octet-stream"},
      {std::string(512, 'a') + "\x00"s, text},  // only the first 512 bytes count
      {"some text that says LP at offset 34 LP ok", text},
  };
  for (const Case& c : cases) {
    // The failure message shows at most the first 24 bytes of the input, enough to tell rows
    // apart.
    EXPECT_EQ(sniffContentType(c.data), c.type) << "[" << c.data.substr(0, 24) << "]";
  }
}

}  // namespace
}  // namespace corvane::http

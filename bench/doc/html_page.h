// The generated 5 MiB HTML page that the document benchmarks parse and edit.
#pragma once

#include <string>

namespace corvane::bench {

inline constexpr size_t kSize = 5 << 20;

// A page of varied, real-world-shaped markup repeated to the size: nesting, attributes in all
// quoting styles, text with references, comments, void elements, scripts and styles.
inline const std::string& htmlDoc() {
  static const std::string doc = [] {
    std::string d =
        "<!DOCTYPE html>\n<html lang=en>\n<head><meta charset=utf-8><title>Bench</title>"
        "</head>\n<body>\n";
    for (int i = 0; d.size() < kSize - 200; i++) {
      std::string n = std::to_string(i);
      d += "<article id=\"a" + n + "\" class='card wide' data-n=" + n + ">\n";
      d += "  <!-- entry " + n + " -->\n  <header><h2>Entry " + n + " &amp; more</h2></header>\n";
      d += "  <p>Some <em>emphasised</em> text, a <a href=\"/notes/" + n +
           "?a=1&amp;b=2\">link</a> and 3 &lt; 4.<br>Second line.</p>\n";
      d += "  <ul><li>one</li><li>two<li>three</ul>\n";
      d += "  <div><div><div><span>deep</span> <img src=i" + n +
           ".png alt=\"\"></div></div></div>\n";
      if (i % 16 == 0) {
        d += "  <script>if (a < b) { x(\"</p>\" + " + n + "); }</script>\n";
        d += "  <style>.c" + n + " { color: red; & b { x: y } }</style>\n";
      }
      d += "</article>\n";
    }
    d += "</body>\n</html>\n";
    return d;
  }();
  return doc;
}

}  // namespace corvane::bench

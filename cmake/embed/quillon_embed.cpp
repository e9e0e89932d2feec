// Build-time tool: turns files of the source tree into a generated C++
// header and source, so that the program carries them without reading the
// file system at run time. Each file is stored as it is, Brotli-compressed,
// or (for PNG images) decoded to raw 8-bit RGBA pixels.
//
// quillon_embed --namespace NS --header OUT.hpp --source OUT.cpp
//               --base DIR --mode text|compress|rgba FILE...
// FILE is relative to DIR; its key in the generated table is "/" + FILE.

#include <brotli/encode.h>
#include <spng.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Options {
  std::string name_space;
  std::string header;
  std::string source;
  std::string base;
  std::string mode;
  std::vector<std::string> files;
};

struct Embedded {
  std::string key;
  std::string identifier;
  std::string data;
  std::size_t size = 0;
  bool compressed = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// A C++ identifier for a file: letters and digits kept, everything else
// "_", and a leading "_" when the name would be empty or start with a digit.
std::string identifier_for(const std::string& relative) {
  const bool digit_first = !relative.empty() && relative[0] >= '0' && relative[0] <= '9';
  std::string id = relative.empty() || digit_first ? "_" : "";
  for (char c : relative) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    id += alnum ? c : '_';
  }
  return id;
}

std::string brotli_compress(const std::string& input) {
  std::string out(BrotliEncoderMaxCompressedSize(input.size()) + 64, '\0');
  std::size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                             reinterpret_cast<const std::uint8_t*>(input.data()), &out_size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("Brotli compression failed");
  out.resize(out_size);
  return out;
}

struct SpngDeleter {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};

std::string png_to_rgba(const std::string& png, const std::string& path, std::uint32_t& width, std::uint32_t& height) {
  std::unique_ptr<spng_ctx, SpngDeleter> ctx(spng_ctx_new(0));
  if (!ctx) throw std::runtime_error("out of memory");
  auto check = [&](int rc) {
    if (rc != 0) throw std::runtime_error(path + ": " + spng_strerror(rc));
  };
  check(spng_set_png_buffer(ctx.get(), png.data(), png.size()));
  spng_ihdr ihdr{};
  check(spng_get_ihdr(ctx.get(), &ihdr));
  std::size_t size = 0;
  check(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size));
  std::string pixels(size, '\0');
  check(spng_decode_image(ctx.get(), pixels.data(), pixels.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
  width = ihdr.width;
  height = ihdr.height;
  return pixels;
}

// Writes the bytes as a string literal. Octal escapes are always three
// digits long, so a following digit can never be read as part of one.
std::string literal(const std::string& data) {
  std::string out = "\"";
  std::size_t column = 0;
  for (unsigned char c : data) {
    if (column >= 96) {
      out += "\"\n    \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += static_cast<char>(c);
      ++column;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
      column += 4;
    }
  }
  return out + "\"";
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--namespace")
      options.name_space = value();
    else if (arg == "--header")
      options.header = value();
    else if (arg == "--source")
      options.source = value();
    else if (arg == "--base")
      options.base = value();
    else if (arg == "--mode")
      options.mode = value();
    else
      options.files.push_back(arg);
  }
  if (options.name_space.empty() || options.header.empty() || options.source.empty() || options.base.empty())
    throw std::runtime_error("--namespace, --header, --source and --base are required");
  if (options.mode != "text" && options.mode != "compress" && options.mode != "rgba")
    throw std::runtime_error("--mode must be text, compress or rgba");
  return options;
}

std::string header_text(const Options& options, const std::vector<Embedded>& files) {
  std::ostringstream h;
  h << "// Generated by quillon_embed; do not edit.\n"
       "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n#include <span>\n#include <string_view>\n\n"
       "namespace "
    << options.name_space
    << " {\n\n"
       "struct EmbeddedFile {\n"
       "  std::string_view key;     // \"/\" followed by the path below the base folder\n"
       "  std::string_view data;    // the stored bytes\n"
       "  std::size_t size;         // the size before compression\n"
       "  bool compressed;          // data is Brotli-compressed\n"
       "  std::uint32_t width;      // pixels, for images stored as raw RGBA\n"
       "  std::uint32_t height;\n"
       "};\n\n";
  for (const auto& f : files) h << "extern const EmbeddedFile " << f.identifier << ";\n";
  h << "\n// Every file above, in the order given to the build.\nextern const std::span<const EmbeddedFile> files;\n\n"
    << "}  // namespace " << options.name_space << "\n";
  return h.str();
}

std::string source_text(const Options& options, const std::vector<Embedded>& files) {
  std::string header_name = options.header.substr(options.header.find_last_of('/') + 1);
  std::ostringstream s;
  s << "// Generated by quillon_embed; do not edit.\n#include \"" << header_name << "\"\n\nnamespace "
    << options.name_space << " {\n\nnamespace {\n";
  for (std::size_t i = 0; i < files.size(); ++i)
    s << "constexpr char data_" << i << "[] =\n    " << literal(files[i].data) << ";\n";
  s << "}  // namespace\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& f = files[i];
    // constexpr (with the linkage of the extern declaration in the header)
    // makes every table constant-initialised, safe to read at any time.
    s << "constexpr EmbeddedFile " << f.identifier << "{" << literal(f.key) << ", std::string_view(data_" << i << ", "
      << f.data.size() << "), " << f.size << ", " << (f.compressed ? "true" : "false") << ", " << f.width << ", "
      << f.height << "};\n";
  }
  s << "\nnamespace {\nconstexpr EmbeddedFile all[] = {";
  for (const auto& f : files) s << f.identifier << ", ";
  s << "};\n}  // namespace\n\nconst std::span<const EmbeddedFile> files(all);\n\n}  // namespace "
    << options.name_space << "\n";
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options options = parse_options(argc, argv);
    if (options.files.empty()) throw std::runtime_error("no files given");
    std::vector<Embedded> files;
    for (const auto& relative : options.files) {
      Embedded e;
      e.key = "/" + relative;
      e.identifier = identifier_for(relative);
      const std::string bytes = read_file(options.base + "/" + relative);
      e.size = bytes.size();
      if (options.mode == "compress") {
        e.data = brotli_compress(bytes);
        e.compressed = true;
      } else if (options.mode == "rgba") {
        e.data = png_to_rgba(bytes, relative, e.width, e.height);
        e.size = e.data.size();
      } else {
        e.data = bytes;
      }
      files.push_back(std::move(e));
    }
    write_file(options.header, header_text(options, files));
    write_file(options.source, source_text(options, files));
  } catch (const std::exception& e) {
    std::cerr << "quillon_embed: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

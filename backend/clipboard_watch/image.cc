#include "clipboard_watch/image.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <utility>

namespace kittora {
namespace {

// libpng reports errors by longjmp. Functions that call setjmp keep no C++
// object with a destructor in their own frame; their callers own everything.
struct PngErrorSink {
  char message[256] = "";
};

void on_png_error(png_structp png, png_const_charp msg) {
  auto* sink = static_cast<PngErrorSink*>(png_get_error_ptr(png));
  std::snprintf(sink->message, sizeof sink->message, "%s", msg);
  png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void append_to_string(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}

void flush_nothing(png_structp) {}

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (length > r->size - r->pos) png_error(png, "PNG data ends early");
  std::memcpy(out, r->data + r->pos, length);
  r->pos += length;
}

// Returns false with sink->message set on failure.
bool encode_into(const RgbaImage& image, std::string* out, PngErrorSink* sink) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, sink, on_png_error, on_png_warning);
  if (png == nullptr) {
    std::snprintf(sink->message, sizeof sink->message, "png: out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, append_to_string, flush_nothing);
  // Screenshots compress well with the Sub and Up filters; level 3 keeps the
  // capture of a large picture fast at a few per cent more bytes than level 6.
  png_set_compression_level(png, 3);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB | PNG_FILTER_UP);
  png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const size_t stride = size_t{image.width} * 4;
  for (uint32_t y = 0; y < image.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(image.rgba.data() + y * stride));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

// Buffers owned by the caller of decode_into (no destructors under setjmp).
struct DecodeBuffers {
  std::vector<uint8_t>* row;  // one source row
  // Interlaced files: the output row each source row fills (or -1), and the
  // output columns one pass holds with their place in the pass's rows.
  std::vector<int32_t>* out_row_of;
  std::vector<std::pair<uint32_t, uint32_t>>* pass_columns;
  RgbaImage* out;
  Size* source;
};

bool decode_into(std::string_view data, bool downscale, DecodeBuffers* buf, PngErrorSink* sink) {
  if (data.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(data.data()), 0, 8) != 0) {
    std::snprintf(sink->message, sizeof sink->message, "not a PNG file");
    return false;
  }
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, sink, on_png_error, on_png_warning);
  if (png == nullptr) {
    std::snprintf(sink->message, sizeof sink->message, "png: out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  MemoryReader reader{reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0};
  png_set_read_fn(png, &reader, read_from_memory);
  png_set_user_limits(png, kMaxSourceSide, kMaxSourceSide);
  // Clipboard transfers are not damaged in transit; skipping the CRC and
  // Adler-32 checks saves a tenth of the decoding time of a large picture.
  // Damaged data still cannot be read outside its buffers.
  png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
  png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
  png_read_info(png, info);

  png_uint_32 width, height;
  int depth, color, interlace;
  png_get_IHDR(png, info, &width, &height, &depth, &color, &interlace, nullptr, nullptr);
  png_set_expand(png);  // palette and low-bit grey to 8 bits, tRNS to alpha
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // Interlaced files are read pass by pass (no png_set_interlace_handling,
  // whose combining needs the whole source in memory: 268 MB for an 8192 x
  // 8192 picture): every pass is a small picture of its own, read a row at a
  // time, and the pixels the output samples are taken from it as they pass.
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != size_t{width} * 4) png_error(png, "unexpected row layout");

  *buf->source = {width, height};
  const Size size = downscale ? stored_size(width, height) : Size{width, height};
  RgbaImage& out = *buf->out;
  out.width = size.width;
  out.height = size.height;
  out.rgba.assign(size_t{size.width} * size.height * 4, 0);

  auto sample_row = [&](const uint8_t* src, uint32_t out_y) {
    uint8_t* dst = out.rgba.data() + size_t{out_y} * size.width * 4;
    if (size.width == width) {
      std::memcpy(dst, src, size_t{width} * 4);
      return;
    }
    for (uint32_t x = 0; x < size.width; ++x) {
      std::memcpy(dst + size_t{x} * 4, src + size_t{nearest_source(x, width, size.width)} * 4, 4);
    }
  };

  buf->row->resize(size_t{width} * 4);
  if (interlace == PNG_INTERLACE_NONE) {
    // Stream the rows and keep only those the output samples.
    uint32_t out_y = 0;
    for (uint32_t y = 0; y < height; ++y) {
      png_read_row(png, buf->row->data(), nullptr);
      while (out_y < size.height && nearest_source(out_y, height, size.height) == y) {
        sample_row(buf->row->data(), out_y++);
      }
    }
  } else {
    // The output is never larger than the source, so each source row and
    // column is sampled by at most one output row and column.
    std::vector<int32_t>& out_row_of = *buf->out_row_of;
    out_row_of.assign(height, -1);
    for (uint32_t out_y = 0; out_y < size.height; ++out_y) {
      out_row_of[nearest_source(out_y, height, size.height)] = static_cast<int32_t>(out_y);
    }
    for (int pass = 0; pass < PNG_INTERLACE_ADAM7_PASSES; ++pass) {
      // libpng skips the passes that hold no pixel of a small picture.
      const uint32_t rows = PNG_PASS_ROWS(height, pass), cols = PNG_PASS_COLS(width, pass);
      if (rows == 0 || cols == 0) continue;
      std::vector<std::pair<uint32_t, uint32_t>>& columns = *buf->pass_columns;
      columns.clear();
      for (uint32_t x = 0; x < size.width; ++x) {
        const uint32_t source_x = nearest_source(x, width, size.width);
        if (PNG_COL_IN_INTERLACE_PASS(source_x, pass)) {
          columns.emplace_back(x, (source_x - PNG_PASS_START_COL(pass)) >> PNG_PASS_COL_SHIFT(pass));
        }
      }
      for (uint32_t r = 0; r < rows; ++r) {
        png_read_row(png, buf->row->data(), nullptr);
        const int32_t out_y = out_row_of[PNG_ROW_FROM_PASS_ROW(r, pass)];
        if (out_y < 0) continue;
        uint8_t* dst = out.rgba.data() + size_t(out_y) * size.width * 4;
        for (const auto& [x, pass_x] : columns) {
          std::memcpy(dst + size_t{x} * 4, buf->row->data() + size_t{pass_x} * 4, 4);
        }
      }
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

Result<std::string> encode_png(const RgbaImage& image) {
  if (image.width == 0 || image.height == 0 ||
      image.rgba.size() != size_t{image.width} * image.height * 4) {
    return Error{"png: invalid picture size"};
  }
  std::string out;
  PngErrorSink sink;
  if (!encode_into(image, &out, &sink)) return Error{std::string("png: ") + sink.message};
  return out;
}

Result<DecodedPng> decode_png(std::string_view png, bool downscale) {
  std::vector<uint8_t> row;
  std::vector<int32_t> out_row_of;
  std::vector<std::pair<uint32_t, uint32_t>> pass_columns;
  DecodedPng result;
  DecodeBuffers buf{&row, &out_row_of, &pass_columns, &result.image, &result.source};
  PngErrorSink sink;
  if (!decode_into(png, downscale, &buf, &sink)) return Error{std::string("png: ") + sink.message};
  return result;
}

}  // namespace kittora

// Shared libraries loaded at their first use, and the entry points of those the program calls
// by name: each is defined here under the library's own name and forwards to the library's
// function, found at its first call. The codecs and digests are written against the libraries'
// headers as if they were linked.
#include "io/shared_libraries.hpp"

#include <dlfcn.h>
#include <gif_lib.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <png.h>
#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "datatypes/string.hpp"
#include "datatypes/values.hpp"
#include "runtime/errors.hpp"

namespace tav::shared_libraries {
namespace {

// One file name for each value of `library`, indexed by its number, so the order here must stay
// that of the enum: crypto, png, jpeg, gif, tiff, curl. `handles` takes its size from this array,
// so a library added to the enum needs its name at the same position here. These names are both
// what dlopen searches for in the system's library paths and the text an error reports when
// loading fails.
constexpr const char* file_names[] = {"libcrypto.so.3", "libpng16.so.16", "libjpeg.so.62",
                                      "libgif.so.7",    "libtiff.so.6",   "libcurl.so.4"};
// The open handle of each library, null until its first successful dlopen. A failed attempt leaves
// its slot null, so every later call for that library tries to load it again rather than
// remembering the failure. Once set, a handle is kept for the rest of the run and nothing here
// closes it, which keeps every entry point already taken from it valid.
void* handles[std::size(file_names)] = {};

// Raises access/cannot-open with a value holding the library's file name, so the error names the
// file that could not be loaded rather than the symbol that was asked for. It never returns, so
// `handle` and `entry` need no path after their checks.
[[noreturn, gnu::cold]] void cannot_load(library which) {
  // The cell holds none before string::make_sized_at fills it, so it always carries a valid value.
  cell name = none::value;
  string::make_sized_at(name, 16);
  string::append_c_string(name, file_names[static_cast<int>(which)]);
  // The filled string is retyped as file!, so the error's argument is a file! value built from the
  // same text.
  set_type(name, TYPE_FILE);
  fire(error_id::access_cannot_open, name);
}

// A library that runs short of memory while it loads and sets itself up may go on with what it
// failed to make (libcrypto then crashes at its first use), so one is loaded only with room to
// spare: more than the largest of them maps.
void make_sure_of_room() {
  // 8 << 20 is 8388608 bytes, 8 MiB.
  constexpr size_t room = 8 << 20;
  // The block is taken and given straight back: all that matters is whether the allocator can hand
  // out that much right now. A failure raises internal/no-memory before dlopen runs, so no library
  // starts its set-up already short of memory. The check reserves nothing; the freed block goes
  // back to the allocator, which the load may then draw on.
  void* spare = std::malloc(room);
  if (!spare) fire(error_id::internal_no_memory);
  std::free(spare);
}

}  // namespace

void* handle(library which) {
  // A reference to the slot, so the dlopen result is stored in `handles` itself.
  void*& loaded = handles[static_cast<int>(which)];
  if (!loaded) {
    // The room check and the load run only while the slot is empty, so every call after the first
    // successful load costs one array read.
    make_sure_of_room();
    // RTLD_NOW resolves all of the library's undefined symbols during dlopen, so a missing
    // dependency fails here as a cannot-open error instead of ending the process at some later
    // call. RTLD_LOCAL keeps the library's symbols out of the global scope used to resolve
    // libraries loaded afterwards.
    loaded = dlopen(file_names[static_cast<int>(which)], RTLD_NOW | RTLD_LOCAL);
  }
  // Only a failed dlopen can leave the slot null at this point, whether the attempt was just made
  // or the slot was already filled.
  if (!loaded) cannot_load(which);
  return loaded;
}

void* entry(library which, const char* name) {
  // dlsym on a handle searches that library and the libraries it depends on, not the program
  // itself. So `name` resolves to the library's own function and not to the forwarder of the same
  // name defined in this file.
  void* found = dlsym(handle(which), name);
  // A missing symbol is reported just like a failed load, naming only the library's file. Each
  // forwarder keeps this result in a function-local static. If this raises, that static stays
  // uninitialized, so the next call to the forwarder asks again.
  if (!found) cannot_load(which);
  return found;
}

}  // namespace tav::shared_libraries

using tav::shared_libraries::library;

// Each definition takes the library's function at its first call and keeps it.
#define TAV_FORWARD(which, result, name, parameters, arguments)                                          \
  extern "C" result name parameters {                                                                     \
    static const auto target = reinterpret_cast<decltype(&name)>(tav::shared_libraries::entry(which, #name)); \
    return target arguments;                                                                              \
  }

// ---- libcrypto ---------------------------------------------------------------------------------

TAV_FORWARD(library::crypto, const EVP_MD*, EVP_get_digestbyname, (const char* n), (n))
TAV_FORWARD(library::crypto, EVP_MD_CTX*, EVP_MD_CTX_new, (void), ())
TAV_FORWARD(library::crypto, void, EVP_MD_CTX_free, (EVP_MD_CTX * c), (c))
TAV_FORWARD(library::crypto, int, EVP_DigestInit_ex2, (EVP_MD_CTX * c, const EVP_MD* t, const OSSL_PARAM p[]),
            (c, t, p))
TAV_FORWARD(library::crypto, int, EVP_DigestUpdate, (EVP_MD_CTX * c, const void* d, size_t l), (c, d, l))
TAV_FORWARD(library::crypto, int, EVP_DigestFinal_ex, (EVP_MD_CTX * c, unsigned char* md, unsigned int* s),
            (c, md, s))
TAV_FORWARD(library::crypto, OSSL_PARAM, OSSL_PARAM_construct_utf8_string, (const char* k, char* b, size_t s),
            (k, b, s))
TAV_FORWARD(library::crypto, OSSL_PARAM, OSSL_PARAM_construct_end, (void), ())
TAV_FORWARD(library::crypto, EVP_MAC*, EVP_MAC_fetch, (OSSL_LIB_CTX * c, const char* a, const char* p), (c, a, p))
TAV_FORWARD(library::crypto, void, EVP_MAC_free, (EVP_MAC * m), (m))
TAV_FORWARD(library::crypto, EVP_MAC_CTX*, EVP_MAC_CTX_new, (EVP_MAC * m), (m))
TAV_FORWARD(library::crypto, void, EVP_MAC_CTX_free, (EVP_MAC_CTX * c), (c))
TAV_FORWARD(library::crypto, int, EVP_MAC_init,
            (EVP_MAC_CTX * c, const unsigned char* k, size_t l, const OSSL_PARAM p[]), (c, k, l, p))
TAV_FORWARD(library::crypto, int, EVP_MAC_update, (EVP_MAC_CTX * c, const unsigned char* d, size_t l), (c, d, l))
TAV_FORWARD(library::crypto, int, EVP_MAC_final, (EVP_MAC_CTX * c, unsigned char* o, size_t* ol, size_t s),
            (c, o, ol, s))
TAV_FORWARD(library::crypto, unsigned long, ERR_peek_last_error, (void), ())
TAV_FORWARD(library::crypto, void, ERR_clear_error, (void), ())

// ---- libpng ------------------------------------------------------------------------------------

TAV_FORWARD(library::png, int, png_image_begin_read_from_memory, (png_imagep i, png_const_voidp m, size_t s),
            (i, m, s))
TAV_FORWARD(library::png, int, png_image_finish_read,
            (png_imagep i, png_const_colorp b, void* buffer, png_int_32 r, void* c), (i, b, buffer, r, c))
TAV_FORWARD(library::png, void, png_image_free, (png_imagep i), (i))
TAV_FORWARD(library::png, int, png_image_write_to_memory,
            (png_imagep i, void* m, png_alloc_size_t* PNG_RESTRICT b, int c, const void* buffer, png_int_32 r,
             const void* map),
            (i, m, b, c, buffer, r, map))

// ---- libjpeg -----------------------------------------------------------------------------------

TAV_FORWARD(library::jpeg, struct jpeg_error_mgr*, jpeg_std_error, (struct jpeg_error_mgr * e), (e))
TAV_FORWARD(library::jpeg, void, jpeg_CreateCompress, (j_compress_ptr c, int v, size_t s), (c, v, s))
TAV_FORWARD(library::jpeg, void, jpeg_CreateDecompress, (j_decompress_ptr c, int v, size_t s), (c, v, s))
TAV_FORWARD(library::jpeg, void, jpeg_destroy_compress, (j_compress_ptr c), (c))
TAV_FORWARD(library::jpeg, void, jpeg_destroy_decompress, (j_decompress_ptr c), (c))
TAV_FORWARD(library::jpeg, void, jpeg_mem_src, (j_decompress_ptr c, const unsigned char* b, unsigned long s),
            (c, b, s))
TAV_FORWARD(library::jpeg, int, jpeg_read_header, (j_decompress_ptr c, boolean r), (c, r))
TAV_FORWARD(library::jpeg, boolean, jpeg_start_decompress, (j_decompress_ptr c), (c))
TAV_FORWARD(library::jpeg, JDIMENSION, jpeg_read_scanlines, (j_decompress_ptr c, JSAMPARRAY s, JDIMENSION m),
            (c, s, m))
TAV_FORWARD(library::jpeg, boolean, jpeg_finish_decompress, (j_decompress_ptr c), (c))
TAV_FORWARD(library::jpeg, void, jpeg_set_defaults, (j_compress_ptr c), (c))
TAV_FORWARD(library::jpeg, void, jpeg_set_quality, (j_compress_ptr c, int q, boolean b), (c, q, b))
TAV_FORWARD(library::jpeg, void, jpeg_start_compress, (j_compress_ptr c, boolean w), (c, w))
TAV_FORWARD(library::jpeg, JDIMENSION, jpeg_write_scanlines, (j_compress_ptr c, JSAMPARRAY s, JDIMENSION n),
            (c, s, n))
TAV_FORWARD(library::jpeg, void, jpeg_finish_compress, (j_compress_ptr c), (c))

// ---- giflib ------------------------------------------------------------------------------------

TAV_FORWARD(library::gif, GifFileType*, DGifOpen, (void* u, InputFunc r, int* e), (u, r, e))
TAV_FORWARD(library::gif, int, DGifCloseFile, (GifFileType * f, int* e), (f, e))
TAV_FORWARD(library::gif, int, DGifGetRecordType, (GifFileType * f, GifRecordType* t), (f, t))
TAV_FORWARD(library::gif, int, DGifGetImageDesc, (GifFileType * f), (f))
TAV_FORWARD(library::gif, int, DGifGetLine, (GifFileType * f, GifPixelType* l, int n), (f, l, n))
TAV_FORWARD(library::gif, int, DGifGetExtension, (GifFileType * f, int* c, GifByteType** e), (f, c, e))
TAV_FORWARD(library::gif, int, DGifGetExtensionNext, (GifFileType * f, GifByteType** e), (f, e))
TAV_FORWARD(library::gif, GifFileType*, EGifOpen, (void* u, OutputFunc w, int* e), (u, w, e))
TAV_FORWARD(library::gif, int, EGifCloseFile, (GifFileType * f, int* e), (f, e))
TAV_FORWARD(library::gif, void, EGifSetGifVersion, (GifFileType * f, const bool g), (f, g))
TAV_FORWARD(library::gif, int, EGifPutScreenDesc,
            (GifFileType * f, const int w, const int h, const int c, const int b, const ColorMapObject* m),
            (f, w, h, c, b, m))
TAV_FORWARD(library::gif, int, EGifPutImageDesc,
            (GifFileType * f, const int l, const int t, const int w, const int h, const bool i,
             const ColorMapObject* m),
            (f, l, t, w, h, i, m))
TAV_FORWARD(library::gif, int, EGifPutLine, (GifFileType * f, GifPixelType* l, int n), (f, l, n))
TAV_FORWARD(library::gif, int, EGifPutExtension, (GifFileType * f, const int c, const int l, const void* e),
            (f, c, l, e))
TAV_FORWARD(library::gif, ColorMapObject*, GifMakeMapObject, (int n, const GifColorType* m), (n, m))
TAV_FORWARD(library::gif, void, GifFreeMapObject, (ColorMapObject * m), (m))

// ---- libtiff -----------------------------------------------------------------------------------

TAV_FORWARD(library::tiff, TIFFErrorHandler, TIFFSetErrorHandler, (TIFFErrorHandler h), (h))
TAV_FORWARD(library::tiff, TIFFErrorHandler, TIFFSetWarningHandler, (TIFFErrorHandler h), (h))
TAV_FORWARD(library::tiff, TIFF*, TIFFClientOpen,
            (const char* n, const char* m, thandle_t h, TIFFReadWriteProc r, TIFFReadWriteProc w, TIFFSeekProc s,
             TIFFCloseProc c, TIFFSizeProc z, TIFFMapFileProc mp, TIFFUnmapFileProc u),
            (n, m, h, r, w, s, c, z, mp, u))
TAV_FORWARD(library::tiff, void, TIFFClose, (TIFF * t), (t))
TAV_FORWARD(library::tiff, int, TIFFFlush, (TIFF * t), (t))
TAV_FORWARD(library::tiff, int, TIFFIsTiled, (TIFF * t), (t))
TAV_FORWARD(library::tiff, uint32_t, TIFFDefaultStripSize, (TIFF * t, uint32_t r), (t, r))
TAV_FORWARD(library::tiff, tmsize_t, TIFFReadEncodedStrip, (TIFF * t, uint32_t s, void* b, tmsize_t z),
            (t, s, b, z))
TAV_FORWARD(library::tiff, int, TIFFReadRGBAImageOriented,
            (TIFF * t, uint32_t w, uint32_t h, uint32_t* r, int o, int s), (t, w, h, r, o, s))
TAV_FORWARD(library::tiff, int, TIFFWriteScanline, (TIFF * t, void* b, uint32_t r, uint16_t s), (t, b, r, s))

// The variadic ones forward through the library's va_list forms.
#define TAV_FORWARD_VARIADIC(name, va_name)                                                                \
  extern "C" int name(TIFF* tiff, uint32_t tag, ...) {                                                    \
    static const auto target = reinterpret_cast<decltype(&va_name)>(tav::shared_libraries::entry(library::tiff, #va_name)); \
    va_list rest;                                                                                          \
    va_start(rest, tag);                                                                                   \
    const int done = target(tiff, tag, rest);                                                              \
    va_end(rest);                                                                                          \
    return done;                                                                                           \
  }

TAV_FORWARD_VARIADIC(TIFFSetField, TIFFVSetField)
TAV_FORWARD_VARIADIC(TIFFGetField, TIFFVGetField)
TAV_FORWARD_VARIADIC(TIFFGetFieldDefaulted, TIFFVGetFieldDefaulted)

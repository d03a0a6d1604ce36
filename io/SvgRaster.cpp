/*
 * Draws SVG text into a PNG file through librsvg and cairo, whose functions are looked up at run
 * time rather than linked. The first call fills one process-wide table of function pointers, and
 * writeSvgAsPng makes its drawing calls through it. The text becomes a parsed handle, then an
 * image surface in memory, then PNG bytes that toStream passes to a SafeFileWriter. The target is
 * opened only once the drawing has succeeded, so an invalid drawing leaves it alone.
 */
#include "io/SvgRaster.h"

#include "io/SafeFileWriter.h"

#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <mutex>

namespace ombrive {

namespace {

// librsvg and cairo map a good part of a desktop (glib, pango, fonts); a
// program that never writes a PNG does not load them.
#define OMBRIVE_RSVG_FUNCTIONS(X)                                                                  \
    X(rsvg_handle_new_from_data)                                                                   \
    X(rsvg_handle_get_intrinsic_size_in_pixels)                                                    \
    X(rsvg_handle_render_document)                                                                 \
    X(g_object_unref)                                                                              \
    X(g_error_free)                                                                                \
    X(cairo_image_surface_create)                                                                  \
    X(cairo_surface_status)                                                                        \
    X(cairo_surface_write_to_png_stream)                                                           \
    X(cairo_surface_destroy)                                                                       \
    X(cairo_create)                                                                                \
    X(cairo_scale)                                                                                 \
    X(cairo_destroy)

// One pointer per name in OMBRIVE_RSVG_FUNCTIONS, with the type its header declares, so the
// compiler checks calls through the table. A further function is added to the list alone: the
// fields and the lookup both expand from it.
struct RsvgLibrary {
#define OMBRIVE_RSVG_POINTER(name) decltype(&::name) name = nullptr;
    OMBRIVE_RSVG_FUNCTIONS(OMBRIVE_RSVG_POINTER)
#undef OMBRIVE_RSVG_POINTER
    bool ok = false;
};

// One handle serves for the cairo and glib names too, because dlsym also searches the libraries
// that librsvg depends on. It stays open, since closing it could unmap the code the pointers lead
// to.
RsvgLibrary loadRsvg() {
    RsvgLibrary f;
    void* handle = dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return f;
    // A single missing name makes the whole table unusable, so callers need not test each pointer.
    bool all = true;
#define OMBRIVE_RSVG_RESOLVE(name)                                                                 \
    f.name = reinterpret_cast<decltype(f.name)>(dlsym(handle, #name));                             \
    all = all && f.name != nullptr;
    OMBRIVE_RSVG_FUNCTIONS(OMBRIVE_RSVG_RESOLVE)
#undef OMBRIVE_RSVG_RESOLVE
    f.ok = all;
    return f;
}

// Threads that arrive together wait for one load. A failed load is remembered as well: later calls
// get null without another dlopen.
const RsvgLibrary* rsvgLibrary() {
    static std::once_flag once;
    static RsvgLibrary library;
    std::call_once(once, [] { library = loadRsvg(); });
    return library.ok ? &library : nullptr;
}

// cairo calls this repeatedly with pieces of the PNG; a failed stream becomes a write error, which
// ends the encoding.
cairo_status_t toStream(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::ostream*>(closure);
    out->write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
    return *out ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

} // namespace

IoResult writeSvgAsPng(const std::string& svg, const std::string& path, double pixelsPerPoint) {
    const RsvgLibrary* r = rsvgLibrary();
    if (r == nullptr)
        return fileFailure("impossibile scrivere \"" + path +
                           "\": per le immagini PNG serve la libreria librsvg "
                           "(pacchetto Debian librsvg2-2); il formato SVG non la richiede.");
    GError* error = nullptr;
    RsvgHandle* handle = r->rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()),
                                                      svg.size(), &error);
    if (handle == nullptr) {
        const std::string why = error != nullptr ? error->message : "";
        if (error != nullptr)
            r->g_error_free(error);
        return fileFailure("disegno non valido per il PNG (" + why + ").");
    }
    double width = 0, height = 0;
    // A drawing whose size cannot be told in pixels, such as one given in percentages, gets 640 by
    // 480.
    if (!r->rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height))
        width = 640, height = 480;
    // Rounded up so that the right and bottom edges are not cut: a width of 101 at 1.25 gives
    // 126.25, hence 127 pixels.
    const int w = static_cast<int>(std::ceil(width * pixelsPerPoint));
    const int h = static_cast<int>(std::ceil(height * pixelsPerPoint));
    cairo_surface_t* surface = r->cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = r->cairo_create(surface);
    // The viewport below stays in the drawing's own units; this scale turns them into pixels.
    r->cairo_scale(cr, pixelsPerPoint, pixelsPerPoint);
    const RsvgRectangle viewport{0, 0, width, height};
    const bool drawn = r->rsvg_handle_render_document(handle, cr, &viewport, &error) != FALSE;
    r->cairo_destroy(cr);
    r->g_object_unref(handle);
    if (!drawn) {
        const std::string why = error != nullptr ? error->message : "";
        if (error != nullptr)
            r->g_error_free(error);
        r->cairo_surface_destroy(surface);
        return fileFailure("impossibile disegnare il PNG (" + why + ").");
    }
    SafeFileWriter writer(path);
    if (!writer.opened()) {
        r->cairo_surface_destroy(surface);
        return writer.openError();
    }
    const cairo_status_t status =
        r->cairo_surface_write_to_png_stream(surface, toStream, &writer.stream());
    r->cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return fileFailure("impossibile scrivere \"" + path + "\".");
    return writer.commit();
}

} // namespace ombrive

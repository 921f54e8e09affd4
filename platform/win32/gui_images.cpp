// Image slots decoded from PNG in memory with WIC (windowscodecs), their pixels, and GDI fonts.
#include <windows.h>

#include <objbase.h>
#include <wincodec.h>

#include <cmath>
#include <cstring>

#include "platform/win32/gui_internal.h"
#include "platform/win32/wide.h"

namespace {

// Pictures come from the program's own resources; anything larger is refused before it is decoded.
constexpr std::size_t maxPngBytes = 16u << 20;
// The side limit keeps a decoded image within 8192 × 8192 × 4 bytes, and keeps stride × height
// within a UINT for CopyPixels.
constexpr UINT maxSide = 8192;

// Made on the first decode and kept for every later one, until destroyImagesAndFonts releases it.
IWICImagingFactory* factory = nullptr;
// True only when this file's CoInitializeEx succeeded, so CoUninitialize is called only to pair
// with it.
bool comStarted = false;
// One counter shared by all slots, so a generation number never repeats, not even across replaced
// slots.
std::uint64_t lastGeneration = 0;

// Holds one COM reference and releases it at scope exit, so each early return in decodePngToSlot
// frees whatever was already made; out() gives creation calls the pointer to fill.
template <typename T> struct ComPtr {
    T* p = nullptr;
    ~ComPtr() {
        if (p) p->Release();
    }
    T** out() { return &p; }
    T* operator->() const { return p; }
};

// Returns the cached factory; after a failed creation it stays nullptr, so the next call tries
// again.
IWICImagingFactory* imagingFactory() {
    if (factory) return factory;
    if (!comStarted) {
        HRESULT started = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // Already started by someone else in another mode: COM works all the same, unpaired.
        comStarted = SUCCEEDED(started);
    }
    if (FAILED(::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_IWICImagingFactory, reinterpret_cast<void**>(&factory))))
        factory = nullptr;
    return factory;
}

// PNG chunk lengths are big-endian: bytes 00 00 00 0D give 13.
std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Whether a PNG carries alpha: a colour type with an alpha channel, or a transparency chunk before the
// image data. The chunks are walked within the bytes given.
bool pngHasAlpha(std::string_view png) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(png.data());
    // 33 bytes is the signature (8), the IHDR header (8), its data (13) and its CRC (4); byte 25
    // is the colour type, where bit 4 is set for types 4 and 6.
    if (png.size() < 33) return false;
    if (bytes[25] & 4) return true; // grey or colour with alpha
    std::size_t at = 8;
    // Each chunk is length, type, data and CRC: IHDR at 8 with length 13 leads to the next chunk
    // at 8 + 8 + 13 + 4 = 33. The length is compared with the bytes left, so at + length cannot
    // wrap or run past the end.
    while (at + 8 <= png.size()) {
        std::uint32_t length = bigEndian32(bytes + at);
        if (std::memcmp(bytes + at + 4, "tRNS", 4) == 0) return true;
        if (std::memcmp(bytes + at + 4, "IDAT", 4) == 0) return false;
        if (length > png.size() - at - 8) return false;
        at += 8 + std::size_t(length) + 4;
    }
    return false;
}

// A negative height makes row 0 come first in memory, in the same order that CopyPixels writes.
// The memory belongs to the section and is freed with it; bits is null when creation fails.
HBITMAP topDownDib(int width, int height, std::uint32_t*& bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* memory = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
    bits = static_cast<std::uint32_t*>(memory);
    return bitmap;
}

} // namespace

SlotImage::~SlotImage() {
    if (bitmap) ::DeleteObject(bitmap);
    if (blend) ::DeleteObject(blend);
}

// A slot's old image stays in place on every failure, because the slot is replaced only at the
// end.
bool decodePngToSlot(int slot, std::string_view png) {
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (png.size() < sizeof signature || png.size() > maxPngBytes ||
        std::memcmp(png.data(), signature, sizeof signature) != 0)
        return false;
    IWICImagingFactory* wic = imagingFactory();
    if (!wic) return false;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> frame;
    ComPtr<IWICFormatConverter> converter;
    UINT width = 0, height = 0;
    // WIC only reads the bytes it is given.
    auto* bytes = reinterpret_cast<BYTE*>(const_cast<char*>(png.data()));
    // The stream reads the caller's bytes in place; they outlive every COM object here, which all
    // end with the function.
    if (FAILED(wic->CreateStream(stream.out())) ||
        FAILED(stream->InitializeFromMemory(bytes, static_cast<DWORD>(png.size()))) ||
        FAILED(
            wic->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, decoder.out())))
        return false;
    GUID container{};
    // Formats other than PNG that WIC could decode are refused here.
    if (FAILED(decoder->GetContainerFormat(&container)) || container != GUID_ContainerFormatPng) return false;
    if (FAILED(decoder->GetFrame(0, frame.out())) || FAILED(frame->GetSize(&width, &height)) || width == 0 ||
        height == 0 || width > maxSide || height > maxSide)
        return false;
    if (FAILED(wic->CreateFormatConverter(converter.out())) ||
        FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                     0.0, WICBitmapPaletteTypeCustom)))
        return false;
    auto image = std::make_unique<SlotImage>();
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->bitmap = topDownDib(image->width, image->height, image->bits);
    if (!image->bitmap) return false;
    // Rows of 32 bits need no padding: a 100-pixel row is 400 bytes, and 400 × height fills the
    // DIB exactly.
    UINT stride = width * 4;
    if (FAILED(converter->CopyPixels(nullptr, stride, stride * height, reinterpret_cast<BYTE*>(image->bits))))
        return false;
    // presentWindowImage accepts only depth 32, so a PNG without alpha cannot become a layered
    // window's body.
    image->depth = pngHasAlpha(png) ? 32 : 24;
    // The new generation makes any existing blend copy stale.
    image->generation = ++lastGeneration;
    gui.images[slot] = std::move(image);
    return true;
}

bool slotHasImage(int slot) {
    return gui.images.count(slot) != 0;
}

int imageWidth(int slot) {
    // The lookup is checked first, so operator[] never inserts an empty slot.
    return slotHasImage(slot) ? gui.images[slot]->width : 0;
}

int imageHeight(int slot) {
    return slotHasImage(slot) ? gui.images[slot]->height : 0;
}

int imageDepth(int slot) {
    return slotHasImage(slot) ? gui.images[slot]->depth : 0;
}

std::uint32_t* imagePixels(int slot) {
    if (!slotHasImage(slot)) return nullptr;
    SlotImage& image = *gui.images[slot];
    ::GdiFlush();
    image.generation = ++lastGeneration; // handed out for writing: drawings of it are made again
    return image.bits;
}

HBITMAP blendBitmapOf(SlotImage& image) {
    // The copy is reused while nothing has handed out or replaced the pixels since it was made.
    if (image.blend && image.blendGeneration == image.generation) return image.blend;
    if (!image.blend) image.blend = topDownDib(image.width, image.height, image.blendBits);
    if (!image.blend) return nullptr;
    ::GdiFlush();
    // AlphaBlend takes premultiplied colour; the slot holds it straight.
    std::size_t count = static_cast<std::size_t>(image.width) * image.height;
    // Straight colour is scaled by alpha with rounding: with a = 128 and c = 200, (25600 + 127) /
    // 255 gives 100. Opaque pixels are copied as they are, and alpha 0 gives black.
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t p = image.bits[i];
        std::uint32_t a = p >> 24;
        if (a == 255) {
            image.blendBits[i] = p;
            continue;
        }
        auto scale = [a](std::uint32_t c) { return (c * a + 127) / 255; };
        image.blendBits[i] =
            (a << 24) | (scale((p >> 16) & 0xFF) << 16) | (scale((p >> 8) & 0xFF) << 8) | scale(p & 0xFF);
    }
    image.blendGeneration = image.generation;
    return image.blend;
}

HFONT fontOf(int font) {
    auto found = gui.fonts.find(font);
    return found == gui.fonts.end() ? nullptr : found->second;
}

bool loadFont(int font, const Text& face, int points) {
    HDC screen = ::GetDC(nullptr);
    int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 0;
    if (screen) ::ReleaseDC(nullptr, screen);
    if (dpi <= 0) dpi = 96;
    // A size of 9 points gives 12 pixels at 96 dpi and 15 at 120 dpi.
    int pixels = static_cast<int>(std::lround(points * dpi / 72.0));
    // The name is cut so that it fits the face field with its terminator.
    std::wstring name = wideOf(face).substr(0, LF_FACESIZE - 1);
    // A negative height asks for the character height, as a size in points means it.
    HFONT created =
        ::CreateFontW(-pixels, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, name.c_str());
    if (!created) return false;
    // The old font is deleted only once the new one exists, so a failed load keeps the old font.
    if (HFONT old = fontOf(font)) ::DeleteObject(old);
    gui.fonts[font] = created;
    // The bump makes drawing steps recorded with an earlier font differ from new ones.
    ++gui.fontGeneration;
    // When font 0 is reloaded outside a drawing block, the drawing font becomes font 0 at its new
    // generation.
    if (font == 0 && !gui.drawingOn) {
        gui.drawingFontNumber = 0;
        gui.drawingFontGeneration = gui.fontGeneration;
    }
    return true;
}

void destroyImagesAndFonts() {
    // Clearing the map runs each SlotImage destructor, which deletes both DIB sections.
    gui.images.clear();
    for (auto& [number, font] : gui.fonts)
        ::DeleteObject(font);
    gui.fonts.clear();
    // The factory is released before CoUninitialize, while COM is still running.
    if (factory) factory->Release();
    factory = nullptr;
    if (comStarted) ::CoUninitialize();
    comStarted = false;
}

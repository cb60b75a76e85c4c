/*
 * Lends one anonymous mapping to successive images and replaces it only when a picture needs more
 * bytes than it holds. A 1920 x 1080 picture takes 7680 * 1080 = 8294400 bytes; a 1280 x 720 one
 * after it clears and uses just the first 3686400.
 */
#include "PictureStore.h"

#include <sys/mman.h>

#include <cstring>
#include <utility>

namespace Viewer
{
PictureStore::~PictureStore() { release(); }

void PictureStore::release()
{
    if (m_data != nullptr)
        ::munmap(m_data, m_capacity);
    m_data = nullptr;
    m_capacity = 0;
}

void PictureStore::swap(PictureStore& other) noexcept
{
    std::swap(m_data, other.m_data);
    std::swap(m_capacity, other.m_capacity);
}

QImage PictureStore::picture(int width, int height, QImage::Format format)
{
    if (width <= 0 || height <= 0)
        return QImage();
    const auto bytesPerLine = static_cast<qsizetype>(width) * 4;
    const auto bytes = static_cast<std::size_t>(bytesPerLine) * static_cast<std::size_t>(height);
    if (bytes > m_capacity)
    {
        // Released before mapping, so that old and new memory are not held together; when mmap
        // fails the store stays empty and the next call maps afresh.
        release();
        void* data = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                            -1, 0);
        if (data == MAP_FAILED)
            return QImage();
        m_data = static_cast<unsigned char*>(data);
        m_capacity = bytes;
    }
    else
        // Transparent black is all bits zero in both 32-bit formats.
        std::memset(m_data, 0, bytes);
    return QImage(m_data, width, height, bytesPerLine, format);
}
} // namespace Viewer

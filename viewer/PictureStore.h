#pragma once

#include <QImage>

#include <cstddef>

namespace Viewer
{
// The memory behind a view's pictures, kept for the next picture that fits. A view's pictures
// change size with every zoom and are rewritten with every pan; fresh pages cost a fault each on
// first touch, which on some machines makes a new full-HD picture cost more than its read.
// Grown memory comes straight from the kernel and is zeroed there, so a grown picture is clear
// without being written here; its pages are touched first by whoever fills it.
class PictureStore
{
public:
    PictureStore() = default;
    PictureStore(const PictureStore&) = delete;
    PictureStore& operator=(const PictureStore&) = delete;
    ~PictureStore();

    // A picture of that size and format over the store's memory, cleared to transparent. Every
    // picture returned earlier must be gone before: their memory may move. A null picture when
    // the memory cannot be had.
    QImage picture(int width, int height, QImage::Format format);
    // Pictures made over either store stay valid: they follow their memory.
    void swap(PictureStore& other) noexcept;

private:
    void release();

    unsigned char* m_data = nullptr;
    std::size_t m_capacity = 0;
};
} // namespace Viewer

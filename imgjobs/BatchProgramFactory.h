#pragma once

namespace IMGJOBS
{
// Creates the library's named image-processing programs. Programs are offered only when the
// image-processing environment can be loaded.
class BatchProgramFactory
{
public:
    BatchProgramFactory() = delete;

    // Whether the image-processing libraries could be loaded (set by checkLoadableDLLs).
    static bool CAN_LOAD_IMAGINE_DLLS;

    // Makes a first, guarded call into the image libraries, records the outcome in
    // CAN_LOAD_IMAGINE_DLLS and returns it.
    static bool checkLoadableDLLs();
};
} // namespace IMGJOBS

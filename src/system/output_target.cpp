// What the output files do the same way on every system: which step
// follows which for each kind of output (output_target.h); the steps
// themselves are per platform.
#include "system/output_target.h"

#include "system/file_io.h"

namespace velmora {

bool OutputTarget::open() {
    switch (kind_) {
        case Kind::None: return false;
        case Kind::Stream: return open_stream();
        case Kind::Direct: return open_direct();
        case Kind::Absent: return make_temporary(target_, false);
        case Kind::Existing: {
            if (make_temporary(target_, true)) return true;
            // A folder that takes no new file: the temporary goes to the
            // system's temporary folder, and is copied over the output.
            // Where none can be made there either, that last refusal is
            // the reason.
            PathString folder;
            if (!temporary_folder(folder)) return false;
            if (!make_temporary_in(folder, target_.substr(name_start(target_)), true)) return false;
            copy_over_ = true;
            return true;
        }
    }
    return false;
}

void OutputTarget::keep_temporary() {
    kept_ = temporary_;
    kept_size_ = written_;
    temporary_.clear();
}

bool OutputTarget::make_temporary(const PathString& place, bool existing) {
    const size_t start = name_start(place);
    return make_temporary_in(place.substr(0, start), place.substr(start), existing);
}

OutputStep OutputTarget::finish(InputFile& input) {
    if (handle_ == kNoHandle) return OutputStep::Failed;
    switch (kind_) {
        case Kind::None: return OutputStep::Failed;
        case Kind::Stream:
        case Kind::Direct: return close_handle() ? OutputStep::Ok : OutputStep::Failed;
        case Kind::Absent: return place_absent(input);
        case Kind::Existing: return replace_existing(input);
    }
    return OutputStep::Failed;
}

}  // namespace velmora

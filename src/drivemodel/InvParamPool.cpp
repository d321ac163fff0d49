// The allocator of parameters: an inverter holds thousands of them, and the
// general allocator is slow for so many objects of one size.

#include "drivemodel/InvParam.h"

#include <mutex>

namespace {

// Freed parameter blocks, linked through their first bytes; new blocks are
// cut from one allocation of BlocksPerChunk. Blocks are kept for the next
// parameters, not given back. A build with the address sanitizer leaves
// every parameter to the ordinary allocator so that it checks them.
#if defined(__SANITIZE_ADDRESS__)
#define QV_PARAM_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QV_PARAM_BLOCKS 0
#endif
#endif
#ifndef QV_PARAM_BLOCKS
#define QV_PARAM_BLOCKS 1
#endif

struct TParamBlocks {
    static constexpr std::size_t BlocksPerChunk = 32;
    std::mutex Lock;
    void* Free = nullptr;
};

TParamBlocks& ParamBlocks() {
    static TParamBlocks* blocks = new TParamBlocks; // lives as long as the process
    return *blocks;
}

} // namespace

void* TInvParam::operator new(std::size_t size) {
    if (!QV_PARAM_BLOCKS || size != sizeof(TInvParam))
        return ::operator new(size);
    TParamBlocks& blocks = ParamBlocks();
    std::lock_guard<std::mutex> lock(blocks.Lock);
    if (!blocks.Free) {
        auto* chunk =
            static_cast<char*>(::operator new(sizeof(TInvParam) * TParamBlocks::BlocksPerChunk));
        for (std::size_t i = TParamBlocks::BlocksPerChunk; i-- > 0;) {
            void* block = chunk + i * sizeof(TInvParam);
            *static_cast<void**>(block) = blocks.Free;
            blocks.Free = block;
        }
    }
    void* block = blocks.Free;
    blocks.Free = *static_cast<void**>(block);
    return block;
}

void TInvParam::operator delete(void* param, std::size_t size) noexcept {
    if (!param)
        return;
    if (!QV_PARAM_BLOCKS || size != sizeof(TInvParam)) {
        ::operator delete(param);
        return;
    }
    TParamBlocks& blocks = ParamBlocks();
    std::lock_guard<std::mutex> lock(blocks.Lock);
    *static_cast<void**>(param) = blocks.Free;
    blocks.Free = param;
}

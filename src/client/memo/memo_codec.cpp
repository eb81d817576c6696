/*
 * Reads memos by inflating a zlib stream, or returning the bytes as they are, always writes them
 * compressed, and recognises RTF by its marker anywhere in the text.
 */
#include "memo_codec.h"

#include "common/zlib_codec.h"

namespace kivo::memo {

std::string decode(std::string_view stored) {
    if (auto inflated = zlib::decompress(stored)) return std::move(*inflated);
    return std::string(stored);
}

std::string encode(std::string_view text) {
    return zlib::compress(text);
}

bool isRichText(std::string_view text) {
    return text.find("{\\rtf") != std::string_view::npos;
}

} // namespace kivo::memo

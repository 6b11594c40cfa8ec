#pragma once

#include "framework/core/resolver.hpp"
#include "framework/core/result.hpp"
#include "fs_bridge/file_operations.hpp"
#include "platform/page_buffer.hpp"

#include <string>

// Reading a whole file for the page, on the path exactly as the page sent it. Every failure of
// the system is the I/O error text.
namespace kestrune::fs_bridge {

// The whole file's bytes as they are, in pages of their own (a large file is read once).
aerie::Result<platform::PageBuffer> read_file_bytes(const std::string& file_path);
// The same, refused unless they are valid UTF-8.
aerie::Result<platform::PageBuffer> read_text_file(const std::string& file_path);

// The answer of `fs_read_file` for what a whole read gave: the file's text, or its bytes as
// Base64, written only as the answer is delivered, straight where it goes, from the pages read.
aerie::InvokeAnswer file_content_answer(aerie::Result<platform::PageBuffer> content,
                                        ContentEncoding encoding);

// The answer of `fs_read_file`. A large file is read only as the answer is written, piece by
// piece into memory that is used again for each, and checked (as UTF-8 text) or encoded (as
// Base64) on the way: the answer is the file as long as it was when opened. A failure part of
// the way (a read error, a sequence that is not UTF-8) answers its error in place of the text;
// a file found shorter or longer than when it was opened is read again whole.
aerie::InvokeAnswer read_file_answer(const std::string& file_path, ContentEncoding encoding);

} // namespace kestrune::fs_bridge

#pragma once

#include "framework/core/invocation.hpp"
#include "framework/core/result.hpp"
#include "framework/core/task_pool.hpp"
#include "platform/page_buffer.hpp"

#include <string>

// The page's commands for vault files, watchers and search. Each reads its arguments as the
// call is received and refuses bad ones at once; its work runs as a task of its own and
// answers the call once.
namespace kestrune::fs_bridge {

void fs_read_dir(aerie::CommandInvocation call, aerie::TaskPool& tasks);
void fs_read_file(aerie::CommandInvocation call, aerie::TaskPool& tasks);
void fs_write_file(aerie::CommandInvocation call, aerie::TaskPool& tasks);
void fs_create_dir(aerie::CommandInvocation call, aerie::TaskPool& tasks);
void fs_delete_item(aerie::CommandInvocation call, aerie::TaskPool& tasks);
void fs_move_item(aerie::CommandInvocation call, aerie::TaskPool& tasks);
void fs_watch_vault(aerie::CommandInvocation call, aerie::TaskPool& tasks);
void fs_unwatch_vault(aerie::CommandInvocation call, aerie::TaskPool& tasks);
void fs_search_vault_files(aerie::CommandInvocation call, aerie::TaskPool& tasks);

// The answer of `fs_read_file` for what the read gave: the content itself becomes the text
// answer, moved, not copied, so that a large file is held once.
aerie::InvokeAnswer file_content_answer(aerie::Result<std::string> content);
// The Base64 answer of `fs_read_file` for the file's bytes: its text is written only as the
// answer is delivered, straight where it goes.
aerie::InvokeAnswer base64_content_answer(aerie::Result<platform::PageBuffer> bytes);

} // namespace kestrune::fs_bridge

#pragma once

#include "framework/core/invocation.hpp"
#include "framework/core/result.hpp"
#include "framework/core/task_pool.hpp"
#include "fs_bridge/file_operations.hpp"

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

} // namespace kestrune::fs_bridge

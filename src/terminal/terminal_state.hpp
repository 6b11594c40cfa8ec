#pragma once

namespace kestrune::terminal {

// The terminal sessions, by session id, and the session counter.
class TerminalState {};

} // namespace kestrune::terminal

// The host over HTTP: lighttpd in front, and the host as its CGI program.
#pragma once

namespace host {

/// Becomes lighttpd, serving the open machine on 127.0.0.1. Port 0 takes a free one. Returns only by
/// throwing.
[[noreturn]] void Serve(int port);
/// Answers the one request that the CGI environment describes.
int AnswerCgiRequest();

} // namespace host

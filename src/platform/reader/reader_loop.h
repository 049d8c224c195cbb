// The reader process's own loop: the image libraries are loaded once, and each image the
// program names is served by a child forked for it, which confines itself to that image. A
// child that dies costs only its image; the program learns how it ended from here.
//
// The program asks for a child before it knows the image (it keeps one in hand for the next),
// and names the image to the child itself: forking a process that holds the libraries and
// building its system-call filter then happen while the program is busy with the image before,
// and an image costs only its Landlock rules and its parsing.
#pragma once

#include <functional>

#include "platform/reader/image_server.h"

namespace reader {

// Serves the program's requests on `control` until it closes. A request for a child comes with
// the socket the child is to serve: `prepare` runs in the child as soon as it is forked, then
// it reads the image request from the socket, and `serve` runs with it (never returning).
void RunReaderLoop(int control, const std::function<void()>& prepare,
                   const std::function<void(int socket, const ImageRequest&)>& serve);

}  // namespace reader

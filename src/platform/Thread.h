// What the server thread asks of the system besides its line.
#pragma once

// Raises the calling thread to the highest priority an ordinary user may have; a refusal is ignored.
void RaiseThreadPriority();

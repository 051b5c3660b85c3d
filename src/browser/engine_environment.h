#pragma once

// The browser engine's sandbox cannot run as root, and the engine would refuse to start
// at all; as root it runs without it. Called before the engine starts (the first page
// or profile), in every process that runs it.
void AllowEngineToStartAsRoot();

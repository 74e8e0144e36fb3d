// The live 3D field behind the title screen, asked for by the scenario script.
#pragma once

// Shows the field behind the title; true when the backdrop exists. The field scene is built
// with the battle stage: until then no backdrop can be made and the result is false.
bool ShowFieldBackdrop(const char* field_name);

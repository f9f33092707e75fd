// OpenGL.h - the one include for OpenGL in this SDK: the API up to 4.6 with prototypes, served by
// the vendor-neutral libOpenGL that every Debian GL driver plugs into.
#pragma once

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif
#include <GL/gl.h>
#include <GL/glext.h>

// TypedImage.cpp - the eight element types the host's CPU images come in.
#include "sdk/lib/TypedImage.h"

namespace Tervanix
{
	template class TypedImage<char>;
	template class TypedImage<unsigned char>;
	template class TypedImage<short>;
	template class TypedImage<unsigned short>;
	template class TypedImage<int>;
	template class TypedImage<unsigned int>;
	template class TypedImage<float>;
	template class TypedImage<double>;
}

// AlgorithmController.cpp - the algorithm controller base.
#include "sdk/gl/controllers/AlgorithmController.h"

namespace Tervanix
{
	AlgorithmController::AlgorithmController(Algorithm* algorithm, QWidget* parent)
		: Controller(parent)
		, m_algorithm(algorithm)
	{
	}

	AlgorithmController::~AlgorithmController() = default;
}

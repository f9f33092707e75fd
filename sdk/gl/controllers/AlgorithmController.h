// AlgorithmController.h - a controller that drives one algorithm, which it does not own.
#pragma once

#include "sdk/gl/controllers/Controller.h"

namespace Tervanix
{
	class Algorithm;

	class AlgorithmController : public Controller
	{
		Q_OBJECT

	public:
		explicit AlgorithmController(Algorithm* algorithm, QWidget* parent = nullptr);
		~AlgorithmController() override;

		Algorithm* algorithm() const { return m_algorithm; }

	private:
		Algorithm* m_algorithm;
	};
}

// IoController.h - the host's panel for an I/O algorithm: the file location, the algorithm's
// parameters, and a Load or Save button.
#pragma once

#include "sdk/gl/controllers/DefaultAlgorithmController.h"

class QLineEdit;

namespace Tervanix
{
	class IoAlgorithm;

	class IoController : public DefaultAlgorithmController
	{
		Q_OBJECT

	public:
		IoController(IoAlgorithm* algorithm, bool selectOutput = false, bool closeOnCompute = false, QWidget* parent = nullptr);
		~IoController() override;

		void init() override;

		IoAlgorithm* ioAlgorithm() const { return m_ioAlgorithm; }
		QLineEdit* locationEdit() const { return m_location; }

	public slots:
		/// Takes the location from its field, then loads or saves.
		void onCompute() override;

	private:
		IoAlgorithm* m_ioAlgorithm;
		QLineEdit* m_location = nullptr;
	};
}

// IoController.cpp - the I/O algorithm panel.
#include "sdk/gl/controllers/IoController.h"

#include "sdk/lib/IoAlgorithm.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

namespace Tervanix
{
	IoController::IoController(IoAlgorithm* algorithm, bool selectOutput, bool closeOnCompute, QWidget* parent)
		: DefaultAlgorithmController(algorithm, QString(), selectOutput, closeOnCompute, parent)
		, m_ioAlgorithm(algorithm)
	{
	}

	IoController::~IoController() = default;

	void IoController::init()
	{
		// The base rebuilds the parameter rows, and clearRows removes only those. So the location
		// row made on the first call survives later calls and is created once.
		DefaultAlgorithmController::init();
		if (!m_ioAlgorithm)
			return;
		if (!m_location)
		{
			m_location = new QLineEdit(this);
			m_location->setPlaceholderText(tr("File"));
			// Inserted at row 0, above the parameter rows.
			formLayout()->insertRow(0, tr("Location"), m_location);
		}
		m_location->setText(QString::fromStdString(m_ioAlgorithm->location()));
		computeButton()->setText(m_ioAlgorithm->mode() == IoAlgorithm::Save ? tr("Save") : tr("Load"));
	}

	void IoController::onCompute()
	{
		// The location field is not among the rows applyEditors reads, so it is written into the
		// algorithm here, before the base applies the editors and computes.
		if (m_ioAlgorithm && m_location)
			m_ioAlgorithm->setLocation(m_location->text().toStdString());
		DefaultAlgorithmController::onCompute();
	}
}

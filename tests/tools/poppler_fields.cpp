// Prints every form widget of a PDF as poppler reads it, one line each:
// "<page>\t<fully qualified name>\t<kind>\t<value>". A reader of our PDFs
// other than MuPDF and qpdf, for the form tests.
#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QString>
#include <poppler-form.h>
#include <poppler-qt6.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: poppler_fields FILE.pdf\n");
        return 2;
    }
    std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(QString::fromLocal8Bit(argv[1]));
    if (!doc || doc->isLocked()) return 1;
    for (int p = 0; p < doc->numPages(); ++p) {
        std::unique_ptr<Poppler::Page> page = doc->page(p);
        if (!page) return 1;
        for (const auto& field : page->formFields()) {
            QString kind = "other", value;
            if (auto* t = dynamic_cast<Poppler::FormFieldText*>(field.get())) {
                kind = "text";
                value = t->text();
            } else if (auto* b = dynamic_cast<Poppler::FormFieldButton*>(field.get())) {
                kind = b->buttonType() == Poppler::FormFieldButton::Radio ? "radio" : "button";
                value = b->state() ? "on" : "off";
            } else if (auto* c = dynamic_cast<Poppler::FormFieldChoice*>(field.get())) {
                kind = "choice";
                if (!c->currentChoices().isEmpty()) value = c->choices().value(c->currentChoices().front());
            }
            std::printf("%d\t%s\t%s\t%s\n", p + 1, field->fullyQualifiedName().toUtf8().constData(),
                        kind.toUtf8().constData(), value.toUtf8().constData());
        }
    }
    return 0;
}

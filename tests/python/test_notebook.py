# The quick-start notebook: committed without outputs, and it runs through
# (Debian's nbclient and ipykernel). The executed copy is kept beside the
# test's other files for a look at its pictures.
import os
import pathlib

import nbclient
import nbformat

NOTEBOOK = pathlib.Path(__file__).resolve().parents[2] / "examples" / "quickstart.ipynb"


def test_the_quickstart_notebook_is_committed_without_outputs_and_runs(tmp_path):
    notebook = nbformat.read(NOTEBOOK, as_version=4)
    code = [cell for cell in notebook.cells if cell.cell_type == "code"]
    assert all(cell.outputs == [] and cell.execution_count is None for cell in code)

    nbclient.NotebookClient(notebook, timeout=300, kernel_name="python3",
                            resources={"metadata": {"path": str(tmp_path)}}).execute()
    kept = pathlib.Path(os.environ.get("STARSIM_NOTEBOOK_OUT", tmp_path)) / "quickstart.ipynb"
    nbformat.write(notebook, kept)
    pictures = [output for cell in code for output in cell.outputs if "image/png" in output.get("data", {})]
    # The runs shown by naming them (one of a lesson and one from numpy
    # arrays among them), and the four plots (a star followed by its id
    # among them).
    assert len(pictures) == 7
    # The progress bar of a collect, as a terminal would show it.
    shown = "".join(output.get("text", "") for cell in code for output in cell.outputs if output.output_type == "stream")
    assert "pass/s" in shown and "100%" in shown
